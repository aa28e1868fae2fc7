#include "engine/physics/follow_camera.hpp"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/physics_world.hpp"
#include "engine/physics/rigidbody.hpp"

namespace engine {

namespace {

constexpr float kPi = 3.14159265358979f;

float wrapAngle(float a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

// Exponential approach: the same feel at any frame rate.
float approach(float from, float to, float rate, float dt) {
    return from + (to - from) * (1 - std::exp(-rate * dt));
}

Rigidbody* bodyOf(GameObject& go) {
    for (GameObject* g = &go; g; g = g->parent())
        if (auto* rb = g->getComponent<Rigidbody>()) return rb;
    return nullptr;
}

}  // namespace

void FollowCamera::ChangeView() { viewMode = viewMode == 2 ? 1 : viewMode + 1; }

// The direction the camera should sit behind: the flattened travel direction while moving (when
// followVelocity is on) or the target's own facing.
Vec3 FollowCamera::heading(GameObject& t, float dt) {
    Vec3 pos = t.transform().position();
    Vec3 facing = t.transform().forward();
    facing.y = 0;
    if (glm::length(facing) < 1e-4f) facing = {0, 0, 1};
    facing = glm::normalize(facing);
    if (!followVelocity) return facing;
    Vec3 v{0};
    if (Rigidbody* rb = bodyOf(t); rb && rb->body().valid())
        v = rb->velocity();
    else if (dt > 0)
        v = (pos - lastTargetPos_) / dt;
    v.y = 0;
    // Trail the travel only going forward. Reversing, stopped or creeping (below walking pace), the
    // camera settles behind the bus's facing, so it never swings round to the nose and never stays
    // side-on after a crash; rotationDamping makes the settling gradual.
    if (glm::length(v) > 1.0f && glm::dot(v, facing) > 0)
        travel_ = glm::normalize(v);
    else
        travel_ = facing;
    return travel_;
}

void FollowCamera::resetSmoothFollow(const Vec3& targetPos, const Vec3& dir) {
    yaw_ = std::atan2(dir.x, dir.z);
    camHeight_ = targetPos.y + height;
    smoothValid_ = true;
}

void FollowCamera::lateUpdate() {
    GameObject* t = target.get();
    float dt = world().time().deltaTime;
    bool modeChanged = viewMode != lastMode_;
    lastMode_ = viewMode;
    if (!t) {
        smoothValid_ = false;
        return;
    }
    Vec3 tp = t->transform().position();
    if (!smoothValid_) {
        lastTargetPos_ = tp;
        travel_ = t->transform().forward();
        travel_.y = 0;
        travel_ = glm::length(travel_) > 1e-4f ? glm::normalize(travel_) : Vec3(0, 0, 1);
    }
    Vec3 dir = heading(*t, dt);
    if (modeChanged || !smoothValid_) {
        resetSmoothFollow(tp, dir);
        orbitYaw_ = yaw_ + kPi;
    }
    Vec3 look = tp + Vec3(0, lookHeight, 0);
    Vec3 eye;
    if (viewMode == 2) {
        orbitYaw_ = wrapAngle(orbitYaw_ + glm::radians(orbitSpeed) * dt);
        eye =
            tp + Vec3(std::sin(orbitYaw_), 0, std::cos(orbitYaw_)) * orbitDistance + Vec3(0, orbitHeight, 0);
    } else {
        float want = std::atan2(dir.x, dir.z);
        yaw_ = wrapAngle(yaw_ + wrapAngle(want - yaw_) * (1 - std::exp(-rotationDamping * dt)));
        camHeight_ = approach(camHeight_, tp.y + height, heightDamping, dt);
        Vec3 behind{std::sin(yaw_), 0, std::cos(yaw_)};
        eye = tp - behind * distance;
        eye.y = camHeight_;
    }
    eye = keepClear(*t, look, eye, dt);
    lastTargetPos_ = tp;
    transform().setPosition(eye);
    transform().lookAt(look);
}

// A sweep from the pivot (the point the camera looks at) to the wanted eye; a solid collider in
// between (a building, a wall, a tree, another car) pulls the camera in front of it at once. When the way
// is clear again it eases back out, so it does not pop.
Vec3 FollowCamera::keepClear(GameObject& t, const Vec3& pivot, const Vec3& eye, float dt) {
    const Vec3 span = eye - pivot;
    const float want = glm::length(span);
    if (!collide || want < 1e-3f) {
        clearDistance_ = -1;
        return eye;
    }
    const Vec3 dir = span / want;
    float allowed = want;
    physics::BodyId ignore;
    if (Rigidbody* rb = bodyOf(t)) ignore = rb->body();
    // A ball of the margin's radius swept from the pivot: the near plane (0.3 m out, its corners
    // within half a metre of the eye) stays off every surface, a thin pole or a car's edge beside
    // the line of sight included, which a ray would slip past. With the pivot itself that close
    // to a wall the ball starts touching it, and only a ray can tell what lies beyond.
    auto& physics = PhysicsSystem::of(world()).physics();
    auto hit = physics.insideSolid(pivot, collisionMargin)
                   ? physics.raycast(pivot, eye + dir * collisionMargin, ignore)
                   : physics.sphereCast(pivot, eye, collisionMargin, ignore);
    if (hit) {
        float d =
            physics.insideSolid(pivot, collisionMargin) ? hit->distance - collisionMargin : hit->distance;
        allowed = std::clamp(d, 0.f, want);  // however close: never inside
    }
    if (clearDistance_ < 0 || allowed < clearDistance_)
        clearDistance_ = allowed;
    else
        clearDistance_ = approach(clearDistance_, allowed, 2.5f, dt);
    return pivot + dir * clearDistance_;
}

void FollowCamera::Reflect(TypeBuilder<FollowCamera>& t) {
    t.field("target", &FollowCamera::target)
        .field("viewMode", &FollowCamera::viewMode)
        .field("followVelocity", &FollowCamera::followVelocity)
        .field("distance", &FollowCamera::distance)
        .field("height", &FollowCamera::height)
        .field("lookHeight", &FollowCamera::lookHeight)
        .field("rotationDamping", &FollowCamera::rotationDamping)
        .field("heightDamping", &FollowCamera::heightDamping)
        .field("orbitDistance", &FollowCamera::orbitDistance)
        .field("orbitHeight", &FollowCamera::orbitHeight)
        .field("orbitSpeed", &FollowCamera::orbitSpeed)
        .field("fieldOfView", &FollowCamera::fieldOfView)
        .field("collide", &FollowCamera::collide)
        .field("collisionMargin", &FollowCamera::collisionMargin)
        .op("ChangeView", &FollowCamera::ChangeView)
        .validate([](const FollowCamera& c) -> std::string {
            if (!(c.fieldOfView > 0 && c.fieldOfView < 180))
                return "fieldOfView must be within 0..180 degrees";
            if (!(c.rotationDamping >= 0) || !(c.heightDamping >= 0)) return "damping must not be negative";
            return {};
        });
}

}  // namespace engine
