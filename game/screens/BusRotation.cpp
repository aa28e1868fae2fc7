/*
 * Adds a small turn to the object's local rotation each frame, scaled by the frame time so the
 * speed does not depend on the frame rate.
 */
#include "game/screens/BusRotation.hpp"

#include <glm/gtc/quaternion.hpp>

namespace game {

void BusRotation::update() {
    constexpr float kDegreesPerSecond = 30.f;
    auto& tr = transform();
    const float turn = glm::radians(kDegreesPerSecond * time().deltaTime);
    // Multiplying on the right turns about the object's own axis; normalizing stops rounding
    // errors from building up.
    tr.setLocalRotation(glm::normalize(tr.localRotation() * glm::angleAxis(turn, engine::Vec3(0, 1, 0))));
}

}  // namespace game
