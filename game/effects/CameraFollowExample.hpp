#pragma once
// Joystick camera orbit: the stick turns the camera's parent (the pivot) about the world up axis
// (Horizontal) and tilts it about its own x axis (Vertical, positive = negative angle), so the
// camera, hanging from the pivot, orbits it. Without a stick nothing happens.
#include "engine/core/behaviour.hpp"
#include "engine/navigation/virtual_joystick.hpp"

namespace game {

class CameraFollowExample : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "CameraFollowExample";
    engine::Ref<engine::VirtualJoystick> RotateJoystick;
    float RotationSpeed = 10;                               // degrees per second at full deflection
    engine::Ref<engine::GameObject> _transformCache;        // this camera, taken at start
    engine::Ref<engine::GameObject> _parentTransformCache;  // its pivot, taken at start

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<CameraFollowExample>& t);
};

}  // namespace game
