#include "engine/navigation/joystick_walker.hpp"

#include <cmath>

#include "engine/core/replay.hpp"
#include "engine/physics/follow_camera.hpp"

namespace engine {

void JoystickWalker::fixedUpdate() {
    VirtualJoystick* stick = joystick.get();
    if (!stick) stick = world().findObjectOfType<VirtualJoystick>();
    if (!stick) return;
    Vec2 axis{stick->Horizontal, stick->Vertical};
    ReplayTap* replay = world().services.replay;
    if (glm::length(axis) < 1e-3f) axis = {0, 0};
    if (axis == Vec2{0, 0} && !replay) return;
    GameObject* cam = view.get();
    if (!cam)
        if (auto* fc = world().findObjectOfType<FollowCamera>()) cam = &fc->gameObject();
    Vec3 fwd{0, 0, 1}, right{1, 0, 0};
    if (cam) {
        fwd = cam->transform().forward();
        fwd.y = 0;
        fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : Vec3(0, 0, 1);
        right = Vec3(fwd.z, 0, -fwd.x);  // forward turned 90 degrees clockwise seen from above
    }
    Vec3 move = right * axis.x + fwd * axis.y;
    if (glm::length(move) > 1) move = glm::normalize(move);
    // The move in the world is what a replay keeps: the camera it was made from may look
    // elsewhere when the run is watched.
    if (replay) replay->walk(move.x, move.z);
    if (move.x == 0 && move.z == 0) return;
    Transform& t = transform();
    t.setPosition(t.position() + move * speed * world().time().deltaTime);
    t.setRotation(glm::angleAxis(std::atan2(move.x, move.z), Vec3(0, 1, 0)));
}

void JoystickWalker::Reflect(TypeBuilder<JoystickWalker>& t) {
    t.field("joystick", &JoystickWalker::joystick)
        .field("view", &JoystickWalker::view)
        .field("speed", &JoystickWalker::speed);
}

}  // namespace engine
