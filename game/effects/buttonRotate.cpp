/*
 * Each frame multiplies a small z turn onto the local rotation; a 0.01 s frame adds 10 degrees.
 */
#include "game/effects/buttonRotate.hpp"

namespace game {

void buttonRotate::update() {
    auto& t = transform();
    t.setLocalRotation(t.localRotation() * glm::angleAxis(glm::radians(kDegreesPerSecond * time().deltaTime),
                                                          engine::Vec3(0, 0, 1)));
}

}  // namespace game
