#pragma once
// Walks its object by a virtual joystick, relative to the camera: stick up walks away from the
// camera, stick right walks to the camera's right. Turns to face where it walks.
#include "engine/core/behaviour.hpp"
#include "engine/navigation/virtual_joystick.hpp"

namespace engine {

class JoystickWalker : public Behaviour {
  public:
    static constexpr std::string_view kTypeName = "JoystickWalker";

    Ref<VirtualJoystick> joystick;  ///< empty: the scene's single VirtualJoystick
    Ref<GameObject> view;           ///< the camera; empty: the object of the scene's FollowCamera
    float speed = 3;                ///< m/s at full deflection

    void fixedUpdate() override;
    static void Reflect(TypeBuilder<JoystickWalker>& t);
};

}  // namespace engine
