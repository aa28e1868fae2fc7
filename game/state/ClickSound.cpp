/*
 * Looks the sound up on every call, so no pointer outlives its scene.
 */
#include "game/state/ClickSound.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/core/world.hpp"

namespace game {

void playClick(engine::World& world) {
    if (auto* g = world.find("buttonclick"))
        if (auto* a = g->getComponent<engine::AudioSource>()) a->Play();
}

}  // namespace game
