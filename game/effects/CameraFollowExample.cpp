/*
 * Start stores the parent as the pivot, and each update turns stick deflection into a small yaw
 * and pitch applied to that pivot, not to the camera itself. With no parent the update returns
 * early.
 */
#include "game/effects/CameraFollowExample.hpp"

namespace game {

void CameraFollowExample::start() {
    _transformCache = gameObject().ref();
    if (auto* p = gameObject().parent()) _parentTransformCache = p->ref();
}

void CameraFollowExample::update() {
    auto* stick = RotateJoystick.get();
    auto* pivot = _parentTransformCache.get();
    if (!stick || !pivot) return;
    const float dt = time().deltaTime;
    // Multiplying by the frame time makes the turn independent of frame rate: full deflection at
    // speed 10 over 0.02 s gives 0.2 degrees.
    float yaw = stick->GetAxis("Horizontal") * RotationSpeed * dt;
    float pitch = -stick->GetAxis("Vertical") * RotationSpeed * dt;
    auto& t = pivot->transform();
    // Yaw is multiplied on the left, so it acts in world axes, and pitch on the right, in the
    // pivot's own axes. Swapping the sides would make the horizon roll once the pivot is tilted.
    t.setRotation(glm::angleAxis(glm::radians(yaw), engine::Vec3(0, 1, 0)) * t.rotation());
    t.setRotation(t.rotation() * glm::angleAxis(glm::radians(pitch), engine::Vec3(1, 0, 0)));
}

void CameraFollowExample::Reflect(engine::TypeBuilder<CameraFollowExample>& t) {
    t.field("RotateJoystick", &CameraFollowExample::RotateJoystick)
        .field("RotationSpeed", &CameraFollowExample::RotationSpeed)
        .field("_transformCache", &CameraFollowExample::_transformCache)
        .field("_parentTransformCache", &CameraFollowExample::_parentTransformCache);
}

}  // namespace game
