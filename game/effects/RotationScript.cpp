/*
 * Adds a small turn to the object's rotation every frame.
 */
#include "game/effects/RotationScript.hpp"

namespace game {

void RotationScript::update() {
    auto& t = transform();
    // Multiplying on the left keeps the turn in world axes; speed 50, factor 1 and a 0.02 s frame
    // give 1 degree.
    t.setRotation(engine::quatFromEuler(speed * RotateFactor * time().deltaTime) * t.rotation());
}

void RotationScript::Reflect(engine::TypeBuilder<RotationScript>& t) {
    t.field("speed", &RotationScript::speed).field("RotateFactor", &RotationScript::RotateFactor);
}

}  // namespace game
