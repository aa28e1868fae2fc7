#pragma once
// Private to engine/physics/*.cpp: the Bullet side of PhysicsWorld. Never include this from a header
// that the game or another module sees; physics_world.hpp is the public face.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/slot_store.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine::physics {

inline btVector3 toBt(const glm::vec3& v) { return {v.x, v.y, v.z}; }
inline glm::vec3 toGlm(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion toBt(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
inline glm::quat toGlm(const btQuaternion& q) { return {q.w(), q.x(), q.y(), q.z()}; }
inline btTransform toBt(const Pose& p) {
    return btTransform(toBt(glm::normalize(p.rotation)), toBt(p.position));
}
inline Pose toPose(const btTransform& t) { return {toGlm(t.getOrigin()), toGlm(t.getRotation())}; }

inline bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// What a btCollisionObject's user index 2 says it is; user index 1 is the record's slot.
enum ObjectKind : int { kObjCollider = 1, kObjBody = 2 };

// Collision filter groups. A pair is tested when each side's group is in the other's mask. The
// matrix follows what a game expects of a component engine: static and kinematic solids never
// report to each other, triggers see every body, rays see solids only.
enum Group : int {
    kGroupStaticSolid = 1 << 6,
    kGroupStaticTrigger = 1 << 7,
    kGroupDynamic = 1 << 8,
    kGroupKinematic = 1 << 9,
    kGroupBodyTrigger = 1 << 10,
    kGroupRay = 1 << 11,
};
inline constexpr int kMaskStaticSolid = kGroupDynamic | kGroupBodyTrigger | kGroupRay;
inline constexpr int kMaskStaticTrigger = kGroupDynamic | kGroupKinematic | kGroupBodyTrigger;
inline constexpr int kMaskDynamic =
    kGroupStaticSolid | kGroupStaticTrigger | kGroupDynamic | kGroupKinematic | kGroupBodyTrigger | kGroupRay;
inline constexpr int kMaskKinematic = kGroupStaticTrigger | kGroupDynamic | kGroupBodyTrigger | kGroupRay;
inline constexpr int kMaskBodyTrigger =
    kGroupStaticSolid | kGroupStaticTrigger | kGroupDynamic | kGroupKinematic | kGroupBodyTrigger;
inline constexpr int kMaskRaySolids = kGroupStaticSolid | kGroupDynamic | kGroupKinematic;

inline constexpr std::uint32_t kNone = 0xffffffffu;

struct ColliderRec : SlotHeader {
    ColliderDesc desc;
    std::vector<std::unique_ptr<btBoxShape>> boxes;
    // Own collision object: static colliders and triggers on bodies. Solid colliders on a body live
    // as children of the body's compound instead.
    std::unique_ptr<btCompoundShape> compound;  // only when there are several boxes
    std::unique_ptr<btCollisionObject> object;
    bool inWorld = false;
};

struct BodyRec : SlotHeader {
    BodyDesc desc;
    btTransform comFrame;  // centre of mass in the body's frame
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> rb;
    std::vector<std::uint32_t> colliders;      // attached, any state
    std::vector<std::uint32_t> childCollider;  // compound child index -> collider slot
    std::uint32_t vehicle = kNone;
};

class FilteredRaycaster;

struct VehicleRec : SlotHeader {
    std::uint32_t body = kNone;
    VehicleTuning tuning;
    std::unique_ptr<FilteredRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    VehicleInput input;
    float steerAngle = 0.0f;  // rad, road wheels, positive = right
    float wheelbase = 1.0f;
    bool inWorld = false;
};

struct TrackedPair {
    std::uint64_t key;  // (low slot << 32) | high slot
    ColliderId a, b;
    bool trigger;
};

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};

    SlotStore<BodyRec> bodies;
    SlotStore<ColliderRec> colliders;
    SlotStore<VehicleRec> vehicles;

    std::vector<std::uint32_t> bodyTriggers;  // enabled triggers on bodies, re-placed every step
    bool bodyTriggersDirty = true;

    std::vector<TrackedPair> tracked, current;
    struct Candidate {
        std::uint64_t key;
        float distance;
    };
    std::vector<Candidate> candidates;
    std::vector<ContactEvent> events, pendingExits;
    std::uint64_t steps = 0;
    float roadGrip = 1.0f;  // PhysicsWorld::setRoadGrip

    Impl();

    BodyRec* body(BodyId id);
    const BodyRec* body(BodyId id) const;
    ColliderRec* collider(ColliderId id);
    const ColliderRec* collider(ColliderId id) const;
    VehicleRec* vehicle(VehicleId id);
    const VehicleRec* vehicle(VehicleId id) const;
    ColliderId colliderId(std::uint32_t slot) const { return {slot, colliders[slot].generation}; }

    btTransform bodyFrame(const BodyRec& b) const { return b.rb->getWorldTransform() * b.comFrame.inverse(); }
    void addBodyToWorld(BodyRec& b, std::uint32_t slot);
    void removeBodyFromWorld(BodyRec& b);
    void rebuildBody(std::uint32_t slot);  // compound, inertia, filters; ends nothing
    void buildColliderShapes(ColliderRec& c);
    void placeColliderObject(ColliderRec& c);
    void refreshCollider(std::uint32_t slot);  // (re)insert into the world as its state says
    void dropColliderObject(ColliderRec& c);
    void endContacts(std::uint32_t slot);
    void syncBodyTriggers();
    void collectContacts();
    std::uint32_t resolve(const btCollisionObject* obj, int childIndex) const;

    void addVehicleAction(VehicleRec& v);
    void removeVehicleAction(VehicleRec& v);
    void driveVehicles();
};

/// Wheel rays and queries: solids only, never triggers, never the given body.
class FilteredRaycaster : public btVehicleRaycaster {
  public:
    FilteredRaycaster(btDynamicsWorld* world, const btCollisionObject* ignore)
        : world_(world), ignore_(ignore) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;

  private:
    btDynamicsWorld* world_;
    const btCollisionObject* ignore_;
};

struct SolidHit {
    const btCollisionObject* object = nullptr;
    int child = -1;  // compound child index, -1 for a plain box
    float fraction = 1.0f;
    btVector3 normal{0, 1, 0};
};

/// Closest solid (never a trigger, never `ignore`) along from..to. Every shape here is a box or a
/// compound of boxes, so each candidate of the broadphase is tested exactly (a slab test); Bullet's
/// general convex ray cast is unreliable against the large boxes that make a city's ground.
SolidHit raycastSolids(btCollisionWorld& world, const btVector3& from, const btVector3& to,
                       const btCollisionObject* ignore);
/// The same for a sphere of `radius` swept from..to: each box grown by the radius on every side
/// (square edges where the true sum is rounded, so it answers a little early near an edge, never late).
SolidHit sweepSphereSolids(btCollisionWorld& world, const btVector3& from, const btVector3& to, float radius,
                           const btCollisionObject* ignore);
/// A solid box (never a trigger) that holds `point`, grown by `radius`; null when none.
const btCollisionObject* solidAt(btCollisionWorld& world, const btVector3& point, float radius);

}  // namespace engine::physics
