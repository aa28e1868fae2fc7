/*
 * Measures horizontal speed from the distance moved between physics steps and sets the animator's
 * walk parameter and playback rate from it.
 */
#include "game/missions/WalkAnimation.hpp"

namespace game {

// Dropping the last position makes the first step after enabling record a position only, so
// movement made while disabled is not measured.
void WalkAnimation::onEnable() {
    hasLast_ = false;
    setWalking(false, 0);
}

void WalkAnimation::fixedUpdate() {
    const float dt = time().deltaTime;
    if (dt <= 0) return;
    const engine::Vec3 at = transform().position();
    engine::Vec3 step = at - last_;
    step.y = 0;
    const float metres = glm::length(step);
    const bool measured = hasLast_ && metres <= kPlacementMetres;
    // Updated even when the step is rejected, so after a jump the next step is measured from the
    // new place.
    last_ = at;
    hasLast_ = true;
    if (!measured) return;
    const float speed = metres / dt;
    setWalking(speed >= walkSpeed, speed);
}

void WalkAnimation::setWalking(bool on, float speed) {
    walking_ = on;
    auto* a = animator.get();
    if (!a) return;
    a->SetBool(a->walkParameter, on);
    // At 0.85 m/s with a 1.7 m stride the clip runs at half rate. Standing, or a stride of zero,
    // gives rate 1 and avoids the division.
    a->speed = on && strideLength > 0 ? speed / strideLength : 1.f;
}

void WalkAnimation::Reflect(engine::TypeBuilder<WalkAnimation>& t) {
    t.field("animator", &WalkAnimation::animator)
        .field("strideLength", &WalkAnimation::strideLength)
        .field("walkSpeed", &WalkAnimation::walkSpeed);
}

}  // namespace game
