#pragma once
// The vehicle package's controller for one bus: sits beside the bus's Rigidbody and BoxCollider
// and turns its four inputs into a raycast vehicle (tuned as a 12 t city bus by default).
#include "engine/core/behaviour.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine {

class VehicleController : public Component {
  public:
    static constexpr std::string_view kTypeName = "VehicleController";

    // Inputs, held until changed; clamped when applied, NaN counts as 0.
    float steerInput = 0;      ///< -1 left .. 1 right
    float throttleInput = 0;   ///< -1 reverse .. 1 forward
    float brakeInput = 0;      ///< 0..1
    float handbrakeInput = 0;  ///< 0..1

    // Geometry and tuning, read when the vehicle is built (the defaults are the city bus).
    float wheelRadius = 0.5f;
    float wheelHeight = 0.68f;    ///< suspension tops above the object's origin, m
    float frontAxle = 3.6f;       ///< z of the front wheels, m
    float rearAxle = -2.4f;       ///< z of the rear wheels, m
    float halfTrack = 1.05f;      ///< x of the wheels, m
    float maxSpeed = 25;          ///< m/s
    float engineForce = 19500;    ///< N
    float brakeDeceleration = 6;  ///< m/s^2
    // Handling, applied every step, so a level or the weather may change it while the bus drives.
    // Arcade rather than real: a city junction can be taken at 30 km/h.
    float maxSteerAngle = 0.6f;           ///< rad, road wheels at full lock, walking pace
    float maxLateralAcceleration = 7.0f;  ///< m/s^2 the lock allows as speed grows
    float steerSpeed = 2.4f;              ///< rad/s the road wheels turn at
    float tyreGrip = 1.1f;                ///< tyre friction coefficient

    /// Switched on: it takes its inputs. Off (the vehicle manager's doing): the inputs are ignored
    /// and the bus is held by its brakes; its engine sound stops.
    bool isOn() const { return on_; }
    void setOn(bool on);

    /// Signed speed along the bus's forward axis, m/s, negative when reversing.
    float speed() const;
    /// Back on its wheels where it stands, at rest. Runs at once (call it in the fixed step).
    void ResetVehicle();
    /// On its wheels at `position` (x, z; on the ground below), facing `yaw` (rad, 0 = +z), at rest.
    void PlaceVehicle(const Vec3& position, float yaw);

    physics::VehicleId vehicle() const { return vehicle_; }
    physics::VehicleHandling handling() const;

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;
    static void Reflect(TypeBuilder<VehicleController>& t);

  private:
    friend class PhysicsSystem;
    void build();
    void engineSound(bool on);
    void syncTransform();  // the transform and the body's last pose from the physics body
    physics::PhysicsWorld* world_ = nullptr;
    physics::VehicleId vehicle_;
    physics::BodyId body_;
    bool on_ = true;
};

}  // namespace engine
