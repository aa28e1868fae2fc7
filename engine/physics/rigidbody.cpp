/*
 * Forwards a scene object's motion calls to the physics body that stands for it. The physics
 * system is told when the component is enabled, disabled or destroyed; nothing here creates the
 * body. Until world_ is set, reads return zero and writes to the body are dropped, not queued.
 */
#include "engine/physics/rigidbody.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/physics/physics_system.hpp"

namespace engine {

Vec3 Rigidbody::velocity() const { return world_ ? world_->linearVelocity(body_) : Vec3(0); }
void Rigidbody::setVelocity(const Vec3& v) {
    if (world_) world_->setLinearVelocity(body_, v);
}
Vec3 Rigidbody::angularVelocity() const { return world_ ? world_->angularVelocity(body_) : Vec3(0); }
void Rigidbody::setAngularVelocity(const Vec3& w) {
    if (world_) world_->setAngularVelocity(body_, w);
}

// The public field is set even when there is no body yet. With a body, appliedKinematic_ follows
// it, so the per-step watch on the field finds no difference left to apply.
void Rigidbody::setKinematic(bool kinematic) {
    isKinematic = kinematic;
    if (!world_ || !body_.valid()) return;
    world_->setKinematic(body_, kinematic);
    appliedKinematic_ = kinematic;
}

void Rigidbody::AddForce(const Vec3& force, ForceMode mode) {
    if (world_) world_->addForce(body_, force, mode);
}

// The rotation turns object axes into world axes: with a yaw that takes +z to +x, a force of (0,
// 0, 10) reaches AddForce as (10, 0, 0).
void Rigidbody::AddRelativeForce(const Vec3& force, ForceMode mode) {
    AddForce(transform().rotation() * force, mode);
}

void Rigidbody::AddTorque(const Vec3& torque, ForceMode mode) {
    if (world_) world_->addTorque(body_, torque, mode);
}

void Rigidbody::MovePosition(const Vec3& position) {
    transform().setPosition(position);
    if (!world_ || !body_.valid()) return;
    // Read back from the transform so that lastPose_ matches what it now holds; otherwise this
    // move could later pass for another change made from code.
    lastPose_ = {transform().position(), transform().rotation()};
    world_->setBodyPose(body_, lastPose_);
}

void Rigidbody::onEnable() { PhysicsSystem::of(world()).bodyLive(*this); }
void Rigidbody::onDisable() {
    if (body_.valid()) PhysicsSystem::of(world()).bodySuspended(*this);
}
void Rigidbody::onDestroy() {
    if (body_.valid()) PhysicsSystem::of(world()).bodyDead(*this);
    world_ = nullptr;
}

void Rigidbody::Reflect(TypeBuilder<Rigidbody>& t) {
    t.field("mass", &Rigidbody::mass)
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("useGravity", &Rigidbody::useGravity)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("centerOfMass", &Rigidbody::centerOfMass)
        .validate([](const Rigidbody& rb) -> std::string {
            // NaN <= 0 is false, so only the isfinite test catches NaN.
            if (!std::isfinite(rb.mass) || rb.mass <= 0)
                return fmt::format("mass must be positive, got {}", rb.mass);
            if (rb.drag < 0 || rb.drag > 1 || rb.angularDrag < 0 || rb.angularDrag > 1)
                return "drag and angularDrag must be within 0..1";
            return {};
        });
}

}  // namespace engine
