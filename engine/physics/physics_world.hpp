#pragma once
// The engine's physics world: rigid bodies, box colliders (solid or trigger), contact events and
// raycast vehicles, stepped at a fixed 0.02 s. Bullet does the work behind this header; nothing here
// names a Bullet type, so game code can include it freely.
//
// Conventions: metres, seconds, kilograms, radians; +y up, local +z forward and +x right, as the
// engine core's Transform has them.
//
// Handles (BodyId, ColliderId, VehicleId) are generational: a handle to something removed is simply
// invalid, and every call taking one ignores it (queries return a neutral value) instead of crashing.
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace engine::physics {

/// Length of one physics step in seconds of scaled time.
inline constexpr float kFixedStep = 0.02f;

struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

namespace detail {
template <class Tag>
struct Handle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;  // 0 = empty handle
    bool valid() const { return generation != 0; }
    explicit operator bool() const { return valid(); }
    friend bool operator==(const Handle&, const Handle&) = default;
    friend auto operator<=>(const Handle&, const Handle&) = default;
};
}  // namespace detail

using BodyId = detail::Handle<struct BodyTag>;
using ColliderId = detail::Handle<struct ColliderTag>;
using VehicleId = detail::Handle<struct VehicleTag>;

/// How addForce interprets its vector.
enum class ForceMode {
    Force,           ///< newtons, applied over the next step
    Acceleration,    ///< m/s^2 over the next step, independent of mass
    Impulse,         ///< N*s, applied at once
    VelocityChange,  ///< m/s, applied at once, independent of mass
};

struct BodyDesc {
    float mass = 1.0f;  ///< kg, must be positive and finite
    bool kinematic = false;
    bool useGravity = true;
    Pose pose;                     ///< world placement of the body's frame
    glm::vec3 centerOfMass{0.0f};  ///< in the body's frame
    float linearDamping = 0.0f;    ///< 0..1
    float angularDamping = 0.05f;  ///< 0..1
    float friction = 0.6f;
    float restitution = 0.0f;
};

/// One box of a collider, in the collider's frame.
struct Box {
    glm::vec3 center{0.0f};
    glm::vec3 size{1.0f};  ///< full edge lengths, each positive
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

struct ColliderDesc {
    std::vector<Box> boxes = std::vector<Box>(1);  ///< one or more boxes (several make a compound)
    bool isTrigger = false;
    bool enabled = true;
    BodyId body;  ///< empty: a static collider
    Pose pose;    ///< relative to the body's frame when attached, world placement when static
    void* userData = nullptr;
};

enum class ContactKind : std::uint8_t {
    TriggerEnter,
    TriggerStay,
    TriggerExit,
    CollisionEnter,
    CollisionExit,
};

/// One change of contact between two colliders during the last step. a < b by handle order; either
/// may have been removed since (then it is no longer isAlive and must not be reported to).
struct ContactEvent {
    ContactKind kind;
    ColliderId a;
    ColliderId b;
};

struct RayHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;  ///< metres from the ray's start
    ColliderId collider;
};

struct VehicleInput {
    float steer = 0.0f;      ///< -1 full left .. 1 full right
    float throttle = 0.0f;   ///< -1 full reverse .. 1 full forward
    float brake = 0.0f;      ///< 0..1
    float handbrake = 0.0f;  ///< 0..1, rear wheels
};

struct WheelDesc {
    glm::vec3 connection{0.0f};  ///< suspension top, in the chassis body's frame
    float radius = 0.5f;         ///< m
    bool steered = false;
    bool driven = false;
    bool handbrake = false;
};

/// Everything that makes a vehicle feel like what it is. cityBus() is the tuned default.
/// How a vehicle turns and grips: the part of its tuning a bus, a level or the weather may change
/// while it drives (PhysicsWorld::setVehicleHandling).
struct VehicleHandling {
    float maxSteerAngle = 0.6f;           ///< rad, road wheels at full lock, walking pace
    float maxLateralAcceleration = 7.0f;  ///< m/s^2: the lock narrows with speed to keep under it
    float steerSpeed = 2.4f;              ///< rad/s the road wheels turn at
    float tyreGrip = 1.1f;                ///< friction coefficient of the tyres (lower in the wet)
};

struct VehicleTuning {
    std::vector<WheelDesc> wheels;
    float suspensionRestLength = 0.3f;  ///< m
    float suspensionStiffness = 20.0f;  ///< per kg of chassis (Bullet's convention)
    float dampingCompression = 2.0f;
    float dampingRelaxation = 2.6f;
    float maxSuspensionTravel = 0.25f;   ///< m
    float rollInfluence = 0.08f;         ///< 0 = side forces at the centre of mass (no roll)
    float engineForce = 19500.0f;        ///< N at the driven wheels, forward, full throttle
    float reverseForce = 12000.0f;       ///< N, full reverse throttle
    float maxForwardSpeed = 25.0f;       ///< m/s, where the governor cuts the engine
    float maxReverseSpeed = 7.0f;        ///< m/s
    float governorBand = 3.0f;           ///< m/s below the top speed where the force fades out
    float brakeDeceleration = 6.0f;      ///< m/s^2 of the whole vehicle at full brake
    float handbrakeDeceleration = 7.0f;  ///< m/s^2 worth of rear-wheel braking at full handbrake
    float rollingResistance = 0.012f;    ///< times weight, N per N
    float aeroDrag = 3.2f;               ///< N per (m/s)^2
    VehicleHandling handling;

    /// A 12 t city bus about 12 m long on four wheels; pairs with cityBusChassis().
    static VehicleTuning cityBus();
};

/// The collider boxes and body settings of the bus that cityBus() is tuned for. The body's frame
/// sits on the ground under the middle of the bus.
struct ChassisDesc {
    BodyDesc body;
    ColliderDesc collider;
};
ChassisDesc cityBusChassis(const Pose& pose);

struct WheelState {
    Pose pose;         ///< world placement of the wheel's centre, including spin and steer
    float steerAngle;  ///< rad
    bool onGround;
};

/// Returns an error message when desc cannot make a body, empty otherwise.
std::string checkBody(const BodyDesc& desc);
/// Returns an error message when desc cannot make a collider, empty otherwise.
std::string checkCollider(const ColliderDesc& desc);

class PhysicsWorld {
  public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void setGravity(const glm::vec3& g);

    // --- bodies -----------------------------------------------------------------------------
    /// Fails with what checkBody(desc) found.
    Result<BodyId> createBody(const BodyDesc& desc);
    /// Detaches its colliders (they stay in place as static colliders, contacts end) and removes
    /// any vehicle on it.
    void removeBody(BodyId body);
    bool isAlive(BodyId body) const;

    Pose bodyPose(BodyId body) const;
    /// Teleports a dynamic body (velocity kept). A kinematic body is moved there by the next step,
    /// so what it sweeps through is seen by triggers and it pushes dynamic bodies out of the way.
    void setBodyPose(BodyId body, const Pose& pose);

    float mass(BodyId body) const;
    void setMass(BodyId body, float mass);  ///< ignored unless positive and finite

    /// World-space velocity of the body's centre of mass, m/s. A kinematic body reports the velocity
    /// of its last move.
    glm::vec3 linearVelocity(BodyId body) const;
    void setLinearVelocity(BodyId body, const glm::vec3& v);   ///< ignored for kinematic bodies
    glm::vec3 angularVelocity(BodyId body) const;              ///< rad/s, world axes
    void setAngularVelocity(BodyId body, const glm::vec3& w);  ///< ignored for kinematic bodies

    bool isKinematic(BodyId body) const;
    /// A kinematic body stops moving under physics and holds its placement until moved from code;
    /// switching back resumes physics from rest.
    void setKinematic(BodyId body, bool kinematic);

    /// Applied at the centre of mass. Ignored for kinematic bodies and non-finite vectors.
    void addForce(BodyId body, const glm::vec3& force, ForceMode mode = ForceMode::Force);
    void addTorque(BodyId body, const glm::vec3& torque, ForceMode mode = ForceMode::Force);

    // --- colliders --------------------------------------------------------------------------
    /// Fails with what checkCollider(desc) found, or when desc.body is not alive.
    Result<ColliderId> createCollider(const ColliderDesc& desc);
    /// Its contacts end: exits are reported to the other colliders on the next step.
    void removeCollider(ColliderId collider);
    bool isAlive(ColliderId collider) const;

    void* userData(ColliderId collider) const;
    BodyId colliderBody(ColliderId collider) const;
    bool isTrigger(ColliderId collider) const;
    void setTrigger(ColliderId collider, bool trigger);
    bool isEnabled(ColliderId collider) const;
    /// Disabling ends the collider's contacts (exits on the next step); enabling it inside another
    /// collider reports enter again on the next step.
    void setEnabled(ColliderId collider, bool enabled);
    /// Replaces the boxes; false (and nothing changed) when one of them is not a valid box.
    bool setBoxes(ColliderId collider, const std::vector<Box>& boxes);
    /// Relative to the body when attached, world placement when static.
    void setColliderPose(ColliderId collider, const Pose& pose);
    Pose colliderWorldPose(ColliderId collider) const;

    // --- vehicles ---------------------------------------------------------------------------
    /// A raycast vehicle on a dynamic chassis body. Fails when the body is not alive or already
    /// carries a vehicle, or the tuning has no wheels.
    Result<VehicleId> createVehicle(BodyId chassis, const VehicleTuning& tuning = VehicleTuning::cityBus());
    void removeVehicle(VehicleId vehicle);
    bool isAlive(VehicleId vehicle) const;
    /// Clamped to range; NaN counts as 0. Held until changed.
    void setVehicleInput(VehicleId vehicle, const VehicleInput& input);
    VehicleInput vehicleInput(VehicleId vehicle) const;
    /// Takes effect from the next step; values that are not positive and finite are ignored.
    void setVehicleHandling(VehicleId vehicle, const VehicleHandling& handling);
    VehicleHandling vehicleHandling(VehicleId vehicle) const;
    /// Velocity along the chassis' forward axis, m/s, negative when reversing.
    float forwardSpeed(VehicleId vehicle) const;
    /// Puts the vehicle back on its wheels where it stands, facing its current heading, at rest.
    void resetVehicle(VehicleId vehicle);
    /// Puts the vehicle on its wheels at `where` (x and z; standing on whatever is below), facing
    /// the heading of `where`'s rotation, at rest.
    void resetVehicle(VehicleId vehicle, const Pose& where);
    int wheelCount(VehicleId vehicle) const;
    WheelState wheelState(VehicleId vehicle, int wheel) const;
    BodyId vehicleBody(VehicleId vehicle) const;

    // --- stepping and queries ---------------------------------------------------------------
    /// Advances the world by kFixedStep and gathers the contact changes of that step.
    void step();
    /// The contact changes of the last step, in a deterministic order: exits of colliders removed
    /// or disabled since the previous step, then the detected changes sorted by collider pair.
    const std::vector<ContactEvent>& contactEvents() const;
    /// Pairs currently touching (trigger overlaps and solid contacts).
    std::size_t contactCount() const;
    std::uint64_t stepCount() const;

    /// Closest solid collider along the segment; triggers are never hit. ignore: a body to skip.
    std::optional<RayHit> raycast(const glm::vec3& from, const glm::vec3& to, BodyId ignore = {}) const;

    /// Steps without the contact bookkeeping (trigger objects placed, vehicle forces applied,
    /// Bullet stepped, no events): the baseline the benchmark compares step() against.
    void stepBulletOnlyForBenchmark();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::physics
