#pragma once
// The vehicle package's follow camera, on the camera object. View mode 1 follows smoothly behind
// the target, mode 2 orbits it. It places its own object in lateUpdate, after physics.
#include "engine/core/behaviour.hpp"

namespace engine {

class FollowCamera : public Component {
  public:
    static constexpr std::string_view kTypeName = "FollowCamera";

    Ref<GameObject> target;  ///< what to follow; empty: the camera stays where it is
    int viewMode = 1;        ///< 1 smooth follow, 2 orbit
    /// On: trails the direction the target travels; off: keeps to the target's facing.
    bool followVelocity = true;
    float distance = 10;           ///< smooth follow: metres behind the target
    float height = 4;              ///< smooth follow: metres above the target
    float lookHeight = 1.5f;       ///< aims this far above the target
    float rotationDamping = 3;     ///< 1/s: how fast the camera swings round behind
    float heightDamping = 2;       ///< 1/s
    float orbitDistance = 14;      ///< mode 2, metres
    float orbitHeight = 5;         ///< mode 2, metres
    float orbitSpeed = 20;         ///< mode 2, degrees per second of scaled time
    bool collide = true;           ///< pulled in front of solid colliders between the target and the camera
    float collisionMargin = 0.5f;  ///< metres kept between the camera and any solid collider
    float fieldOfView = 60;  ///< vertical, degrees; the drawn view uses the Camera component's, which the
                             ///< game sets alongside (nitro widens both)

    /// Advances the view mode: from 2 to 1, from any other value to that value + 1.
    void ChangeView();
    void setTarget(GameObject* go) { target = go ? go->ref() : Ref<GameObject>(); }
    void clearTarget() { target.reset(); }

    void lateUpdate() override;
    static void Reflect(TypeBuilder<FollowCamera>& t);

  private:
    void resetSmoothFollow(const Vec3& targetPos, const Vec3& heading);
    Vec3 heading(GameObject& t, float dt);
    Vec3 keepClear(GameObject& t, const Vec3& pivot, const Vec3& eye, float dt);
    float clearDistance_ = -1;  // metres from the pivot the camera sits at; -1 before the first frame
    int lastMode_ = 0;          // mode of the previous frame; 0 before the first
    bool smoothValid_ = false;
    float yaw_ = 0;        // smoothed heading of the camera round the target, rad
    float camHeight_ = 0;  // smoothed height, world y
    float orbitYaw_ = 0;   // rad
    Vec3 lastTargetPos_{0};
    Vec3 travel_{0, 0, 1};  // last clear direction of travel
};

}  // namespace engine
