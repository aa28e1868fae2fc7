#pragma once
// A physics body on a scene object. Box colliders on the object and its children (down to the next
// Rigidbody) become its shape; without a Rigidbody a collider is static.
#include "engine/core/behaviour.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine {

using physics::ForceMode;

class Rigidbody : public Component {
  public:
    static constexpr std::string_view kTypeName = "Rigidbody";

    float mass = 1;            ///< kg, positive
    bool isKinematic = false;  ///< holds its placement; moved only from code (transform)
    bool useGravity = true;
    float drag = 0;              ///< linear damping 0..1
    float angularDrag = 0.05f;   ///< 0..1
    Vec3 centerOfMass{0, 0, 0};  ///< in the object's frame

    /// World velocity of the centre of mass, m/s (kinematic: of its last move).
    Vec3 velocity() const;
    /// Ignored while kinematic.
    void setVelocity(const Vec3& v);
    Vec3 angularVelocity() const;
    void setAngularVelocity(const Vec3& w);
    /// Takes effect at once (the field is also watched every step).
    void setKinematic(bool kinematic);
    void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    /// Force in the object's own axes.
    void AddRelativeForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
    /// Moves the body and its object now.
    void MovePosition(const Vec3& position);

    physics::BodyId body() const { return body_; }

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    static void Reflect(TypeBuilder<Rigidbody>& t);

  private:
    friend class PhysicsSystem;
    friend class VehicleController;
    physics::PhysicsWorld* world_ = nullptr;
    physics::BodyId body_;
    // What was last applied, to notice changes made from code.
    bool appliedKinematic_ = false;
    float appliedMass_ = 0;
    physics::Pose lastPose_;
};

}  // namespace engine
