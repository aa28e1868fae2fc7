/*
 * Start sets the time scale to 1, which the next update then halves.
 */
#include "game/effects/slowmotiontest.hpp"

namespace game {

void slowmotiontest::start() { time().timeScale = 1; }

void slowmotiontest::update() {
    if (time().timeScale == 1.f) time().timeScale = 0.5f;
}

}  // namespace game
