/*
 * Sets the animator's speed once at start; an object without an animator is left alone.
 */
#include "game/effects/testanimator.hpp"

#include "engine/render/render_components.hpp"

namespace game {

void testanimator::start() {
    if (auto* a = getComponent<engine::render::Animator>()) a->speed = kSpeed;
}

}  // namespace game
