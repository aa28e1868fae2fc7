// Bodies, colliders, stepping and contact bookkeeping of PhysicsWorld on Bullet.
#include "engine/physics/physics_world.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/physics/bullet_backend.hpp"

namespace engine::physics {

namespace {

// Points closer than this keep an existing contact alive; a new contact needs real overlap. The
// hysteresis keeps resting contacts from flickering between exit and enter.
constexpr float kKeepDistance = 0.02f;

// Zero and negative edges fail, and so does NaN, because a comparison with NaN is false. The
// quaternion need not have unit length, but it must be long enough for boxTransform to normalise
// it without dividing by almost zero.
bool validBox(const Box& b) {
    return finite(b.center) && finite(b.size) && b.size.x > 0.0f && b.size.y > 0.0f && b.size.z > 0.0f &&
           std::isfinite(b.rotation.w) && std::isfinite(b.rotation.x) && std::isfinite(b.rotation.y) &&
           std::isfinite(b.rotation.z) && glm::length(b.rotation) > 1e-6f;
}

bool validPose(const Pose& p) {
    return finite(p.position) && std::isfinite(p.rotation.w) && std::isfinite(p.rotation.x) &&
           std::isfinite(p.rotation.y) && std::isfinite(p.rotation.z) && glm::length(p.rotation) > 1e-6f;
}

// btBoxShape takes half extents, so a 2.5 m edge is passed as 1.25. The caller owns the shape;
// Bullet's objects and compounds keep only raw pointers to it.
std::unique_ptr<btBoxShape> makeBox(const Box& b) {
    btVector3 half = toBt(b.size * 0.5f);
    auto shape = std::make_unique<btBoxShape>(half);
    // Bullet keeps the margin inside the box; thin boxes need a thinner margin to keep their size.
    float smallest = std::min({half.x(), half.y(), half.z()});
    // The margin is capped at 0.04. A slab 0.1 m thick has a half extent of 0.05 and gets 0.01;
    // from a smallest edge of 0.4 m upwards the cap applies.
    shape->setMargin(std::min(0.04f, smallest * 0.2f));
    return shape;
}

btTransform boxTransform(const Box& b) {
    return btTransform(toBt(glm::normalize(b.rotation)), toBt(b.center));
}

// Order-independent key of two collider slots: (7, 3) and (3, 7) both give 3 in the high half and
// 7 in the low half. collectContacts sorts by it and later unpacks the two slots from it.
std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t(a) << 32) | b;
}

}  // namespace

// Returns the reason for refusing the description, or an empty string when it is acceptable.
std::string checkBody(const BodyDesc& d) {
    if (!std::isfinite(d.mass) || d.mass <= 0.0f) return fmt::format("mass must be positive, got {}", d.mass);
    if (!validPose(d.pose)) return "placement is not finite";
    if (!finite(d.centerOfMass)) return "centre of mass is not finite";
    // Written as a negated range test so that NaN is refused as well; testing for "< 0 or > 1"
    // would let it through.
    if (!(d.linearDamping >= 0.0f && d.linearDamping <= 1.0f) ||
        !(d.angularDamping >= 0.0f && d.angularDamping <= 1.0f))
        return "damping must be within 0..1";
    return {};
}

// Returns an empty string when the description is acceptable, otherwise the first problem found.
// setBoxes runs it on a changed copy of a live collider, so creation and later edits follow the
// same rules.
std::string checkCollider(const ColliderDesc& d) {
    if (d.boxes.empty()) return "a collider needs at least one box";
    for (std::size_t i = 0; i < d.boxes.size(); ++i) {
        const Box& b = d.boxes[i];
        if (!validBox(b))
            return fmt::format("box {} has size ({}, {}, {}); every edge must be positive", i, b.size.x,
                               b.size.y, b.size.z);
    }
    if (!validPose(d.pose)) return "placement is not finite";
    return {};
}

// --- Impl ------------------------------------------------------------------------------------

bool bulletMemoryInstalled();

PhysicsWorld::Impl::Impl() {
    (void)bulletMemoryInstalled();
    // Contact bookkeeping keeps its storage; reserved so a busy street does not grow it mid-drive.
    for (auto* v : {&tracked, &current}) v->reserve(512);
    candidates.reserve(1024);
    events.reserve(512);
    pendingExits.reserve(512);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Static colliders only get a new AABB when moved from code (placeColliderObject).
    world.setForceUpdateAllAabbs(false);
    // Same inputs, same results: no randomised solver order, no warm start across removals.
    world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
}

// Callers test these lookups for null, which is how a call on a removed object turns into a no-op
// or a default result.
BodyRec* PhysicsWorld::Impl::body(BodyId id) { return bodies.find(id); }
const BodyRec* PhysicsWorld::Impl::body(BodyId id) const { return bodies.find(id); }
ColliderRec* PhysicsWorld::Impl::collider(ColliderId id) { return colliders.find(id); }
const ColliderRec* PhysicsWorld::Impl::collider(ColliderId id) const { return colliders.find(id); }
VehicleRec* PhysicsWorld::Impl::vehicle(VehicleId id) { return vehicles.find(id); }
const VehicleRec* PhysicsWorld::Impl::vehicle(VehicleId id) const { return vehicles.find(id); }

// The two user indices are what resolve later reads to get from a Bullet object back to a record,
// so they have to be set whenever the object can produce contacts or ray hits.
void PhysicsWorld::Impl::addBodyToWorld(BodyRec& b, std::uint32_t slot) {
    // Without solid shapes the body is added with group and mask 0: it still moves, but collides
    // with nothing and is skipped by the ray filters. Bullet takes the filter only when an object
    // is added, so gaining the first solid or losing the last one requires a remove and re-add, as
    // rebuildBody does.
    bool solids = b.compound->getNumChildShapes() > 0;
    int group = 0, mask = 0;
    if (solids) {
        group = b.desc.kinematic ? kGroupKinematic : kGroupDynamic;
        mask = b.desc.kinematic ? kMaskKinematic : kMaskDynamic;
    }
    b.rb->setUserIndex(int(slot));
    b.rb->setUserIndex2(kObjBody);
    world.addRigidBody(b.rb.get(), group, mask);
    // Adding a rigid body can hand it the world's gravity, so the zero has to be written after the
    // add.
    if (!b.desc.useGravity) b.rb->setGravity(btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::removeBodyFromWorld(BodyRec& b) { world.removeRigidBody(b.rb.get()); }

// Refills the body's compound from its enabled, solid colliders, then recomputes mass and inertia.
// The body leaves the world first, which also discards its cached contact manifolds; their child
// indices would otherwise refer to the old compound layout.
void PhysicsWorld::Impl::rebuildBody(std::uint32_t slot) {
    BodyRec& b = bodies[slot];
    removeBodyFromWorld(b);
    while (b.compound->getNumChildShapes() > 0)
        b.compound->removeChildShapeByIndex(b.compound->getNumChildShapes() - 1);
    // childCollider runs parallel to the compound's children and gives the collider slot of each
    // box. Slot 4 with two boxes followed by slot 9 with one yields {4, 4, 9}. resolve depends on
    // both lists being filled in the same order.
    b.childCollider.clear();
    // Bullet puts a body's origin at its centre of mass, while collider poses are relative to the
    // object's origin. With centerOfMass.y at 1.1, a box centred 1.9 m up lands 0.8 m up in the
    // compound.
    btTransform toCom = b.comFrame.inverse();
    for (std::uint32_t cs : b.colliders) {
        ColliderRec& c = colliders[cs];
        if (!c.desc.enabled || c.desc.isTrigger) continue;
        btTransform local = toCom * toBt(c.desc.pose);
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            b.compound->addChildShape(local * boxTransform(c.desc.boxes[i]), c.boxes[i].get());
            b.childCollider.push_back(cs);
        }
    }
    b.compound->recalculateLocalAabb();
    btVector3 inertia(0, 0, 0);
    // With no solids the inertia stays zero, which Bullet turns into a zero inverse inertia: the
    // body can be pushed along but torques do not spin it.
    if (b.compound->getNumChildShapes() > 0) b.compound->calculateLocalInertia(b.desc.mass, inertia);
    // Mass 0 is Bullet's mark for an immovable body. desc.mass keeps the real value, so a body
    // that turns dynamic again gets it back here. This has to come before the re-add, since Bullet
    // gives world gravity only to bodies that are not static or kinematic at that moment.
    b.rb->setMassProps(b.desc.kinematic ? 0.0f : b.desc.mass,
                       b.desc.kinematic ? btVector3(0, 0, 0) : inertia);
    b.rb->updateInertiaTensor();
    addBodyToWorld(b, slot);
}

// Replaces the shapes outright, so no collision object or body compound may still point at the old
// ones; setBoxes detaches both first. A refreshCollider call must follow to put the new shapes to
// use.
void PhysicsWorld::Impl::buildColliderShapes(ColliderRec& c) {
    c.boxes.clear();
    for (const Box& box : c.desc.boxes) c.boxes.push_back(makeBox(box));
    c.compound.reset();
    // A single box is used directly as the object's shape. Only several boxes need a compound, and
    // this one serves the collider's own object; a solid on a body has its boxes added to the
    // body's compound instead.
    if (c.boxes.size() > 1) {
        c.compound = std::make_unique<btCompoundShape>(true, int(c.boxes.size()));
        for (std::size_t i = 0; i < c.boxes.size(); ++i)
            c.compound->addChildShape(boxTransform(c.desc.boxes[i]), c.boxes[i].get());
    }
}

// World placement of a collider's own object (static colliders and triggers on bodies).
void PhysicsWorld::Impl::placeColliderObject(ColliderRec& c) {
    btTransform pose = toBt(c.desc.pose);
    // On a body, desc.pose is relative to the body's frame; without one it is already the world
    // pose.
    if (const BodyRec* b = body(c.desc.body)) pose = bodyFrame(*b) * pose;
    // A lone box shape has no child transform to hold its offset and rotation, so they go into the
    // object's transform. With a compound the children already carry them, and applying them here
    // too would count them twice.
    if (!c.compound) pose = pose * boxTransform(c.desc.boxes[0]);
    c.object->setWorldTransform(pose);
    c.object->setInterpolationWorldTransform(pose);
    // Before the object is added it has no broadphase proxy to update; refreshCollider therefore
    // places it first and lets the add compute the bounds.
    if (c.inWorld) world.updateSingleAabb(c.object.get());
}

// Takes the object out of the world before freeing it, since the world holds a raw pointer. Does
// nothing for a collider without an object, such as a solid on a body. Tracked contacts are left
// alone; callers that want them ended call endContacts.
void PhysicsWorld::Impl::dropColliderObject(ColliderRec& c) {
    if (c.object && c.inWorld) world.removeCollisionObject(c.object.get());
    c.inWorld = false;
    c.object.reset();
}

// Rebuilds a collider's presence in the world after a change. A solid on a body has no object of
// its own and lives in the body's compound, a trigger on a body gets an object that is moved along
// each step, and a collider without a body gets a static object. A disabled one ends up with none
// of these.
void PhysicsWorld::Impl::refreshCollider(std::uint32_t slot) {
    ColliderRec& c = colliders[slot];
    BodyRec* b = body(c.desc.body);
    dropColliderObject(c);
    bodyTriggersDirty = true;
    if (b && !c.desc.isTrigger) {  // lives in the body's compound
        rebuildBody(c.desc.body.index);
        return;
    }
    if (b) rebuildBody(c.desc.body.index);  // it may just have left the compound
    if (!c.desc.enabled) return;
    c.object = std::make_unique<btCollisionObject>();
    c.object->setCollisionShape(c.compound ? static_cast<btCollisionShape*>(c.compound.get())
                                           : c.boxes[0].get());
    c.object->setUserIndex(int(slot));
    c.object->setUserIndex2(kObjCollider);
    // Bullet still reports overlaps for such an object but applies no forces. The ray and point
    // queries use the same flag to skip triggers.
    int flags = c.desc.isTrigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
    int group, mask;
    if (b) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        // Bullet skips pairs in which both objects are inactive. Static colliders are put to sleep
        // below, so a trigger on a body has to stay active to be tested against them.
        c.object->setActivationState(DISABLE_DEACTIVATION);
        c.object->setIgnoreCollisionCheck(b->rb.get(), true);
        group = kGroupBodyTrigger;
        mask = kMaskBodyTrigger;
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        // Asleep: static objects keep their AABB until moved, and never wake anything.
        c.object->setActivationState(ISLAND_SLEEPING);
        group = c.desc.isTrigger ? kGroupStaticTrigger : kGroupStaticSolid;
        mask = c.desc.isTrigger ? kMaskStaticTrigger : kMaskStaticSolid;
    }
    c.object->setCollisionFlags(flags);
    c.object->setFriction(0.6f);
    placeColliderObject(c);
    world.addCollisionObject(c.object.get(), group, mask);
    c.inWorld = true;
}

// Ends every tracked contact of a collider now; the exits go out with the next step's events.
void PhysicsWorld::Impl::endContacts(std::uint32_t slot) {
    auto touches = [slot](const TrackedPair& p) { return p.a.index == slot || p.b.index == slot; };
    for (const TrackedPair& p : tracked)
        if (touches(p))
            pendingExits.push_back(
                {p.trigger ? ContactKind::TriggerExit : ContactKind::CollisionExit, p.a, p.b});
    // remove_if keeps the remaining pairs in order, and collectContacts relies on tracked staying
    // sorted by key. With the pair forgotten, a collider still overlapping at the next step starts
    // over with an enter event.
    tracked.erase(std::remove_if(tracked.begin(), tracked.end(), touches), tracked.end());
}

// Moves triggers to where their bodies are now, so it has to run before the Bullet step, which
// does not know that these objects belong to a body.
void PhysicsWorld::Impl::syncBodyTriggers() {
    if (bodyTriggersDirty) {
        bodyTriggers.clear();
        for (std::uint32_t i = 0; i < colliders.size(); ++i) {
            const ColliderRec& c = colliders[i];
            // A solid on a body never has an object in the world, so being in the world and having
            // a body singles out the enabled triggers on bodies. The list is rebuilt only after a
            // change, which saves scanning every slot on each step.
            if (c.live && c.inWorld && c.desc.body.valid()) bodyTriggers.push_back(i);
        }
        bodyTriggersDirty = false;
    }
    for (std::uint32_t slot : bodyTriggers) placeColliderObject(colliders[slot]);
}

// Finds the collider slot behind a Bullet object and child index. A collider's own object answers
// for itself whatever the child is; for a body, the child index selects the entry in
// childCollider.
std::uint32_t PhysicsWorld::Impl::resolve(const btCollisionObject* obj, int childIndex) const {
    std::uint32_t slot = std::uint32_t(obj->getUserIndex());
    if (obj->getUserIndex2() == kObjCollider) return slot;
    const BodyRec& b = bodies[slot];
    if (childIndex >= 0 && std::size_t(childIndex) < b.childCollider.size())
        return b.childCollider[childIndex];
    // Without a usable child index the answer is certain only when the body has a single box.
    // Otherwise kNone is returned, and callers drop the contact or leave the hit without a
    // collider.
    return b.childCollider.size() == 1 ? b.childCollider[0] : kNone;
}

// Turns Bullet's contact points into enter, stay and exit events by comparing this step's touching
// pairs with those tracked from the last one.
void PhysicsWorld::Impl::collectContacts() {
    events.clear();
    // Swapping with the emptied list places the exits queued by endContacts first and leaves
    // pendingExits empty, while both vectors keep their storage.
    events.swap(pendingExits);

    candidates.clear();
    int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int n = m->getNumContacts();
        if (n == 0) continue;
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        for (int j = 0; j < n; ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            float d = pt.getDistance();
            if (d >= kKeepDistance) continue;
            std::uint32_t a = resolve(o0, pt.m_index0), b = resolve(o1, pt.m_index1);
            if (a == kNone || b == kNone || a == b) continue;
            const ColliderRec& ca = colliders[a];
            const ColliderRec& cb = colliders[b];
            // Colliders of the same body never report contacts with each other. Two colliders
            // without a body do not match here, because the first test fails.
            if (ca.desc.body.valid() && ca.desc.body == cb.desc.body) continue;
            candidates.push_back({pairKey(a, b), d});
        }
    }
    // One pair can appear many times, once per contact point and across several boxes. Sorting
    // groups the entries by pair with the smallest distance first, so the merge can read the
    // deepest point and skip the rest.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        return x.key < y.key || (x.key == y.key && x.distance < y.distance);
    });

    // Merge the sorted candidates with the sorted tracked pairs.
    current.clear();
    // Both lists ascend by key, so one pass is enough. With A and C tracked and A and B found, A
    // is carried over, B enters if it really overlaps, and C gets its exit from the loop after
    // this one. current is filled in ascending order too, which keeps tracked sorted for the next
    // step.
    std::size_t t = 0;
    for (std::size_t i = 0; i < candidates.size();) {
        std::uint64_t key = candidates[i].key;
        float nearest = candidates[i].distance;  // sorted: the first is the deepest
        while (i < candidates.size() && candidates[i].key == key) ++i;
        while (t < tracked.size() && tracked[t].key < key) {
            const TrackedPair& gone = tracked[t++];
            events.push_back(
                {gone.trigger ? ContactKind::TriggerExit : ContactKind::CollisionExit, gone.a, gone.b});
        }
        std::uint32_t sa = std::uint32_t(key >> 32), sb = std::uint32_t(key & 0xffffffffu);
        bool trigger = colliders[sa].desc.isTrigger || colliders[sb].desc.isTrigger;
        bool was = t < tracked.size() && tracked[t].key == key;
        if (was && tracked[t].trigger != trigger) {  // a collider switched between solid and trigger
            const TrackedPair& old = tracked[t];
            events.push_back(
                {old.trigger ? ContactKind::TriggerExit : ContactKind::CollisionExit, old.a, old.b});
            // The pair now has to qualify as a new contact. If its nearest point is at 0.01 it
            // only exits; at -0.01 it exits and enters with the new kind in the same step.
            was = false;
            ++t;
        }
        if (was) {
            current.push_back(tracked[t++]);
            // Only triggers report staying; a lasting solid contact is tracked silently until it
            // exits.
            if (trigger) events.push_back({ContactKind::TriggerStay, current.back().a, current.back().b});
        } else if (nearest < 0.0f) {
            TrackedPair p{key, colliderId(sa), colliderId(sb), trigger};
            current.push_back(p);
            events.push_back({trigger ? ContactKind::TriggerEnter : ContactKind::CollisionEnter, p.a, p.b});
        }
    }
    while (t < tracked.size()) {
        const TrackedPair& gone = tracked[t++];
        events.push_back(
            {gone.trigger ? ContactKind::TriggerExit : ContactKind::CollisionExit, gone.a, gone.b});
    }
    tracked.swap(current);
}

// --- PhysicsWorld: bodies ---------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

// Vehicles go first because their actions work on the chassis bodies, then collider objects, then
// bodies. Everything is out of the Bullet world before Impl frees the records, since the world
// holds only raw pointers to them.
PhysicsWorld::~PhysicsWorld() {
    Impl& w = *impl_;
    for (std::uint32_t i = 0; i < w.vehicles.size(); ++i)
        if (w.vehicles[i].live) removeVehicle({i, w.vehicles[i].generation});
    for (ColliderRec& c : w.colliders) w.dropColliderObject(c);
    for (BodyRec& b : w.bodies)
        if (b.live) w.removeBodyFromWorld(b);
}

void PhysicsWorld::setGravity(const glm::vec3& g) {
    if (!finite(g)) return;
    impl_->world.setGravity(toBt(g));
    // Bodies with useGravity off are set back to zero, so a change of world gravity never reaches
    // them.
    for (BodyRec& b : impl_->bodies)
        if (b.live && !b.desc.useGravity) b.rb->setGravity(btVector3(0, 0, 0));
}

// The body starts without any shape; colliders join it later through createCollider, and each
// solid one triggers a rebuild that updates the inertia.
Result<BodyId> PhysicsWorld::createBody(const BodyDesc& desc) {
    if (auto e = checkBody(desc); !e.empty()) return fail(e);
    Impl& w = *impl_;
    std::uint32_t slot = w.bodies.acquire();
    BodyRec& b = w.bodies[slot];
    b.desc = desc;
    b.desc.pose.rotation = glm::normalize(desc.pose.rotation);
    // A pure offset from the object's origin to its centre of mass. Bullet's transform is pose *
    // comFrame: an upright body at height 0 with centerOfMass.y 1.1 is at 1.1 for Bullet. Code
    // that writes a body's transform has to apply it.
    b.comFrame = btTransform(btQuaternion::getIdentity(), toBt(desc.centerOfMass));
    b.compound = std::make_unique<btCompoundShape>(true, 4);
    btRigidBody::btRigidBodyConstructionInfo info(desc.kinematic ? 0.0f : desc.mass, nullptr,
                                                  b.compound.get());
    info.m_startWorldTransform = toBt(b.desc.pose) * b.comFrame;
    info.m_linearDamping = desc.linearDamping;
    info.m_angularDamping = desc.angularDamping;
    info.m_friction = desc.friction;
    info.m_restitution = desc.restitution;
    b.rb = std::make_unique<btRigidBody>(info);
    // Bodies never fall asleep, so one at rest still responds when its support is removed or a
    // force is applied.
    b.rb->setActivationState(DISABLE_DEACTIVATION);
    if (!desc.useGravity) b.rb->setFlags(b.rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    if (desc.kinematic)
        b.rb->setCollisionFlags(b.rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    b.colliders.clear();
    b.childCollider.clear();
    b.vehicle = kNone;
    // rebuildBody begins by removing the body from the world, so it has to be added once
    // beforehand.
    w.addBodyToWorld(b, slot);
    w.rebuildBody(slot);
    return w.bodies.handle<BodyId>(slot);
}

void PhysicsWorld::removeBody(BodyId id) {
    Impl& w = *impl_;
    BodyRec* b = w.body(id);
    if (!b) return;
    // The vehicle and its raycaster hold pointers to this rigid body, so they have to go before it
    // does.
    if (b->vehicle != kNone) removeVehicle({b->vehicle, w.vehicles[b->vehicle].generation});
    // The frame and the collider list are read while the body is intact; the loop below needs both
    // after its handle has been released.
    btTransform frame = w.bodyFrame(*b);
    std::vector<std::uint32_t> attached = b->colliders;
    w.removeBodyFromWorld(*b);
    w.bodies.release(id.index);  // handles to it are invalid from here on
    // Its colliders stay where they were, as static colliders, and start their contacts afresh.
    for (std::uint32_t cs : attached) {
        ColliderRec& c = w.colliders[cs];
        w.endContacts(cs);
        // Converts the pose from body space to world space, because without a body desc.pose is
        // read as a world pose. For an unrotated body at x = 10, a collider at local x = 1 ends up
        // at 11.
        c.desc.pose = toPose(frame * toBt(c.desc.pose));
        c.desc.body = {};
        w.refreshCollider(cs);
    }
    b->rb.reset();
    b->compound.reset();
    b->colliders.clear();
    b->childCollider.clear();
    w.bodyTriggersDirty = true;
}

bool PhysicsWorld::isAlive(BodyId id) const { return impl_->body(id) != nullptr; }

Pose PhysicsWorld::bodyPose(BodyId id) const {
    const BodyRec* b = impl_->body(id);
    return b ? toPose(impl_->bodyFrame(*b)) : Pose{};
}

// Places the object's origin, not its centre of mass. Velocities of a dynamic body are kept, so a
// moving body goes on moving from its new place.
void PhysicsWorld::setBodyPose(BodyId id, const Pose& pose) {
    BodyRec* b = impl_->body(id);
    if (!b || !validPose(pose)) return;
    btTransform t = toBt(pose) * b->comFrame;
    b->rb->setWorldTransform(t);
    // A kinematic body keeps its old interpolation transform on purpose: Bullet derives its
    // velocity from the difference, so a move of 0.1 m before a 0.02 s step counts as 5 m/s and
    // pushes what it touches. For a dynamic body the jump is a teleport, so both transforms are
    // set and its bounds are updated at once for queries made before the next step.
    if (!b->desc.kinematic) {
        b->rb->setInterpolationWorldTransform(t);
        impl_->world.updateSingleAabb(b->rb.get());
    }
}

float PhysicsWorld::mass(BodyId id) const {
    const BodyRec* b = impl_->body(id);
    return b ? b->desc.mass : 0.0f;
}

void PhysicsWorld::setMass(BodyId id, float m) {
    BodyRec* b = impl_->body(id);
    if (!b || !std::isfinite(m) || m <= 0.0f) return;
    b->desc.mass = m;
    // A kinematic body only records the new mass; rebuildBody applies it once the body turns
    // dynamic.
    if (b->desc.kinematic) return;
    btVector3 inertia(0, 0, 0);
    if (b->compound->getNumChildShapes() > 0) b->compound->calculateLocalInertia(m, inertia);
    b->rb->setMassProps(m, inertia);
    b->rb->updateInertiaTensor();
}

// This is the velocity of the centre of mass, which differs from that of the object's origin while
// the body spins.
glm::vec3 PhysicsWorld::linearVelocity(BodyId id) const {
    const BodyRec* b = impl_->body(id);
    return b ? toGlm(b->rb->getLinearVelocity()) : glm::vec3(0.0f);
}

void PhysicsWorld::setLinearVelocity(BodyId id, const glm::vec3& v) {
    BodyRec* b = impl_->body(id);
    if (!b || b->desc.kinematic || !finite(v)) return;
    b->rb->setLinearVelocity(toBt(v));
}

glm::vec3 PhysicsWorld::angularVelocity(BodyId id) const {
    const BodyRec* b = impl_->body(id);
    return b ? toGlm(b->rb->getAngularVelocity()) : glm::vec3(0.0f);
}

void PhysicsWorld::setAngularVelocity(BodyId id, const glm::vec3& v) {
    BodyRec* b = impl_->body(id);
    if (!b || b->desc.kinematic || !finite(v)) return;
    b->rb->setAngularVelocity(toBt(v));
}

bool PhysicsWorld::isKinematic(BodyId id) const {
    const BodyRec* b = impl_->body(id);
    return b && b->desc.kinematic;
}

// Switches a body between being moved from code and being simulated. It comes to rest either way,
// and a vehicle on it is taken out of the simulation for as long as the body is kinematic.
void PhysicsWorld::setKinematic(BodyId id, bool kinematic) {
    Impl& w = *impl_;
    BodyRec* b = w.body(id);
    if (!b || b->desc.kinematic == kinematic) return;
    VehicleRec* v = b->vehicle != kNone ? &w.vehicles[b->vehicle] : nullptr;
    if (v) w.removeVehicleAction(*v);
    b->desc.kinematic = kinematic;
    int flags = b->rb->getCollisionFlags();
    if (kinematic)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    else
        flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    b->rb->setCollisionFlags(flags);
    b->rb->setLinearVelocity(btVector3(0, 0, 0));
    b->rb->setAngularVelocity(btVector3(0, 0, 0));
    b->rb->clearForces();
    // Matching the two transforms keeps Bullet from deriving a velocity out of an earlier movement
    // on the first kinematic step.
    b->rb->setInterpolationWorldTransform(b->rb->getWorldTransform());
    b->rb->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    b->rb->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    // Applies the new mass and collision group, both of which depend on desc.kinematic, so the
    // flag has to be changed first. The vehicle action returns only after the body is dynamic
    // again.
    w.rebuildBody(id.index);
    if (v && !kinematic) w.addVehicleAction(*v);
}

// Acts through the centre of mass, so it never causes spin. Force and Acceleration accumulate and
// act over the coming step, after which Bullet clears them; Impulse and VelocityChange alter the
// velocity immediately.
void PhysicsWorld::addForce(BodyId id, const glm::vec3& f, ForceMode mode) {
    BodyRec* b = impl_->body(id);
    if (!b || b->desc.kinematic || !finite(f)) return;
    btVector3 v = toBt(f);
    switch (mode) {
        case ForceMode::Force:
            b->rb->applyCentralForce(v);
            break;
        case ForceMode::Acceleration:
            // Bullet expects a force, so the acceleration is multiplied by the mass: 2 m/s² on
            // 12000 kg becomes 24000 N.
            b->rb->applyCentralForce(v * b->desc.mass);
            break;
        case ForceMode::Impulse:
            b->rb->applyCentralImpulse(v);
            break;
        case ForceMode::VelocityChange:
            b->rb->setLinearVelocity(b->rb->getLinearVelocity() + v);
            break;
    }
}

void PhysicsWorld::addTorque(BodyId id, const glm::vec3& t, ForceMode mode) {
    BodyRec* b = impl_->body(id);
    if (!b || b->desc.kinematic || !finite(t)) return;
    btVector3 v = toBt(t);
    // Acceleration and velocity change ignore inertia, as their force counterparts ignore mass.
    switch (mode) {
        case ForceMode::Force:
            b->rb->applyTorque(v);
            break;
        case ForceMode::Acceleration:
            // Bullet stores the inverse inertia in world axes. Inverting it gives the inertia, and
            // inertia times angular acceleration is the torque that produces it.
            b->rb->applyTorque(b->rb->getInvInertiaTensorWorld().inverse() * v);
            break;
        case ForceMode::Impulse:
            b->rb->applyTorqueImpulse(v);
            break;
        case ForceMode::VelocityChange:
            b->rb->setAngularVelocity(b->rb->getAngularVelocity() + v);
            break;
    }
}

// --- PhysicsWorld: colliders ------------------------------------------------------------------

Result<ColliderId> PhysicsWorld::createCollider(const ColliderDesc& desc) {
    Impl& w = *impl_;
    if (auto e = checkCollider(desc); !e.empty()) return fail(e);
    // A default body id means a static collider. An id whose body has since been removed is an
    // error, so that the collider does not silently become static.
    if (desc.body.valid() && !w.body(desc.body)) return fail("the collider's body is gone");
    std::uint32_t slot = w.colliders.acquire();
    ColliderRec& c = w.colliders[slot];
    c.desc = desc;
    c.desc.pose.rotation = glm::normalize(desc.pose.rotation);
    w.buildColliderShapes(c);
    // Has to precede refreshCollider, because rebuildBody collects shapes by walking the body's
    // collider list.
    if (BodyRec* b = w.body(desc.body)) b->colliders.push_back(slot);
    w.refreshCollider(slot);
    return w.colliders.handle<ColliderId>(slot);
}

void PhysicsWorld::removeCollider(ColliderId id) {
    Impl& w = *impl_;
    ColliderRec* c = w.collider(id);
    if (!c) return;
    w.endContacts(id.index);
    w.dropColliderObject(*c);
    w.colliders.release(id.index);  // handles to it are invalid from here on
    if (BodyRec* b = w.body(c->desc.body)) {
        // The collider leaves the list before the rebuild, so the compound lets go of its boxes
        // before they are freed below. Triggers and disabled colliders have no shapes in the
        // compound and need no rebuild.
        b->colliders.erase(std::remove(b->colliders.begin(), b->colliders.end(), id.index),
                           b->colliders.end());
        if (!c->desc.isTrigger && c->desc.enabled) w.rebuildBody(c->desc.body.index);
    }
    c->boxes.clear();
    c->compound.reset();
    c->desc = {};
    w.bodyTriggersDirty = true;
}

bool PhysicsWorld::isAlive(ColliderId id) const { return impl_->collider(id) != nullptr; }

void* PhysicsWorld::userData(ColliderId id) const {
    const ColliderRec* c = impl_->collider(id);
    return c ? c->desc.userData : nullptr;
}

BodyId PhysicsWorld::colliderBody(ColliderId id) const {
    const ColliderRec* c = impl_->collider(id);
    return c ? c->desc.body : BodyId{};
}

bool PhysicsWorld::isTrigger(ColliderId id) const {
    const ColliderRec* c = impl_->collider(id);
    return c && c->desc.isTrigger;
}

// Does not end contacts itself. collectContacts notices that a tracked pair's kind no longer
// matches and sends the exit of the old kind, followed by an enter of the new one if the two still
// overlap.
void PhysicsWorld::setTrigger(ColliderId id, bool trigger) {
    ColliderRec* c = impl_->collider(id);
    if (!c || c->desc.isTrigger == trigger) return;
    c->desc.isTrigger = trigger;
    impl_->refreshCollider(id.index);
}

bool PhysicsWorld::isEnabled(ColliderId id) const {
    const ColliderRec* c = impl_->collider(id);
    return c && c->desc.enabled;
}

void PhysicsWorld::setEnabled(ColliderId id, bool enabled) {
    ColliderRec* c = impl_->collider(id);
    if (!c || c->desc.enabled == enabled) return;
    c->desc.enabled = enabled;
    // Ends contacts explicitly so their exits are queued now. When the collider is enabled again,
    // anything it overlaps gets a fresh enter event.
    if (!enabled) impl_->endContacts(id.index);
    impl_->refreshCollider(id.index);
}

bool PhysicsWorld::setBoxes(ColliderId id, const std::vector<Box>& boxes) {
    ColliderRec* c = impl_->collider(id);
    if (!c) return false;
    // The new boxes are checked on a copy, so a refused call returns false and leaves the collider
    // untouched.
    ColliderDesc probe = c->desc;
    probe.boxes = boxes;
    if (!checkCollider(probe).empty()) return false;
    impl_->dropColliderObject(*c);
    c->desc.boxes = boxes;
    if (BodyRec* b = impl_->body(c->desc.body)) {  // the compound points at the old shapes
        // Hides this collider from the body for one rebuild, so the compound drops the old boxes
        // before buildColliderShapes frees them. The list is then restored in its old order, and
        // refreshCollider adds the new boxes. Tracked contacts survive, so a pair that still
        // touches gets no exit and enter.
        std::vector<std::uint32_t> keep = b->colliders;
        b->colliders.erase(std::remove(b->colliders.begin(), b->colliders.end(), id.index),
                           b->colliders.end());
        impl_->rebuildBody(c->desc.body.index);
        b->colliders = keep;
    }
    impl_->buildColliderShapes(*c);
    impl_->refreshCollider(id.index);
    return true;
}

void PhysicsWorld::setColliderPose(ColliderId id, const Pose& pose) {
    ColliderRec* c = impl_->collider(id);
    if (!c || !validPose(pose)) return;
    c->desc.pose = pose;
    c->desc.pose.rotation = glm::normalize(pose.rotation);
    // A solid on a body has its pose baked into the compound's children, so moving it means a
    // rebuild. If it is disabled, the stored pose is enough and is used when it is enabled.
    // Colliders with an object of their own are simply moved.
    if (impl_->body(c->desc.body) && !c->desc.isTrigger) {
        if (c->desc.enabled) impl_->rebuildBody(c->desc.body.index);
    } else if (c->object) {
        impl_->placeColliderObject(*c);
    }
}

Pose PhysicsWorld::colliderWorldPose(ColliderId id) const {
    const ColliderRec* c = impl_->collider(id);
    if (!c) return {};
    btTransform t = toBt(c->desc.pose);
    if (const BodyRec* b = impl_->body(c->desc.body)) t = impl_->bodyFrame(*b) * t;
    return toPose(t);
}

// --- stepping and queries ---------------------------------------------------------------------

void PhysicsWorld::step() {
    Impl& w = *impl_;
    // Triggers are placed and vehicle forces applied before the step, which consumes them.
    // Contacts are collected afterwards from the manifolds the step produced, so the events
    // describe this step.
    w.syncBodyTriggers();
    w.driveVehicles();
    // maxSubSteps 0: exactly one internal step of kFixedStep, no interpolation.
    w.world.stepSimulation(kFixedStep, 0, kFixedStep);
    w.collectContacts();
    ++w.steps;
}

void PhysicsWorld::stepBulletOnlyForBenchmark() {
    // What any program on Bullet does for these bodies: place the trigger objects that ride on
    // bodies, hand the vehicles their forces, step. Only the contact bookkeeping is left out.
    impl_->syncBodyTriggers();
    impl_->driveVehicles();
    impl_->world.stepSimulation(kFixedStep, 0, kFixedStep);
}

// The reference points at the list that the next step clears and refills, so it has to be read or
// copied before then.
const std::vector<ContactEvent>& PhysicsWorld::contactEvents() const { return impl_->events; }
std::size_t PhysicsWorld::contactCount() const { return impl_->tracked.size(); }
std::uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }

std::optional<RayHit> PhysicsWorld::raycast(const glm::vec3& from, const glm::vec3& to, BodyId ignore) const {
    // A zero-length ray has no direction, and the callback would divide by zero when normalising
    // it.
    if (!finite(from) || !finite(to) || from == to) return std::nullopt;
    const BodyRec* skip = impl_->body(ignore);
    btVector3 a = toBt(from), b = toBt(to);
    SolidHit h = raycastSolids(impl_->world, a, b, skip ? skip->rb.get() : nullptr);
    if (!h.object) return std::nullopt;
    RayHit hit;
    hit.point = toGlm(a.lerp(b, h.fraction));
    hit.normal = toGlm(h.normal);
    // The fraction runs from 0 at from to 1 at to. A hit at 0.2 on a 20 m ray is 4 m away.
    hit.distance = h.fraction * glm::length(to - from);
    std::uint32_t slot = impl_->resolve(h.object, h.child);
    if (slot != kNone) hit.collider = impl_->colliderId(slot);
    return hit;
}

std::optional<RayHit> PhysicsWorld::sphereCast(const glm::vec3& from, const glm::vec3& to, float radius,
                                               BodyId ignore) const {
    // Written as a negated test so that a NaN radius is refused along with a negative one; 0 is
    // allowed and behaves like a ray.
    if (!finite(from) || !finite(to) || from == to || !(radius >= 0)) return std::nullopt;
    const BodyRec* skip = impl_->body(ignore);
    btVector3 a = toBt(from), b = toBt(to);
    SolidHit h = sweepSphereSolids(impl_->world, a, b, radius, skip ? skip->rb.get() : nullptr);
    if (!h.object) return std::nullopt;
    RayHit hit;
    // This is where the sphere's centre is at the moment of contact, not the point it touches on
    // the surface.
    hit.point = toGlm(a.lerp(b, h.fraction));
    hit.normal = toGlm(h.normal);
    hit.distance = h.fraction * glm::length(to - from);
    std::uint32_t slot = impl_->resolve(h.object, h.child);
    if (slot != kNone) hit.collider = impl_->colliderId(slot);
    return hit;
}

bool PhysicsWorld::insideSolid(const glm::vec3& point, float radius) const {
    if (!finite(point) || !(radius >= 0)) return false;
    return solidAt(impl_->world, toBt(point), radius) != nullptr;
}

namespace {

// Finds the nearest solid box along a segment. The broadphase proposes objects whose bounds the
// ray crosses, process filters them and takes compounds apart, and testBox keeps the closest hit
// in best. A radius above 0 turns the ray into a swept sphere. Shapes other than boxes are
// ignored.
struct BoxRayCallback : btBroadphaseRayCallback {
    BoxRayCallback(const btVector3& from, const btVector3& to, const btCollisionObject* ignore,
                   float radius = 0)
        : from(from), to(to), ignore(ignore), radius(radius) {
        btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i) {
            // The broadphase tests bounds with the inverse direction, the signs and the ray length
            // set here. A zero component gets a huge inverse instead of a division by zero.
            m_rayDirectionInverse[i] = dir[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
        }
        m_lambda_max = dir.dot(to - from);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        // Both filters must agree, as for a colliding pair: the object's group has to be one that
        // rays look for, and its mask has to accept rays. Returning true goes on to the next
        // object, since a nearer one may still follow.
        if (!(proxy->m_collisionFilterGroup & kMaskRaySolids) || !(proxy->m_collisionFilterMask & kGroupRay))
            return true;
        auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (obj == ignore || !obj->hasContactResponse()) return true;
        const btCollisionShape* shape = obj->getCollisionShape();
        if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            testBox(obj, -1, obj->getWorldTransform(), static_cast<const btBoxShape*>(shape));
        } else if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
            auto* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                const btCollisionShape* child = compound->getChildShape(i);
                if (child->getShapeType() != BOX_SHAPE_PROXYTYPE) continue;
                testBox(obj, i, obj->getWorldTransform() * compound->getChildTransform(i),
                        static_cast<const btBoxShape*>(child));
            }
        }
        return true;
    }

    // Slab test in the box's frame; a ray that starts inside the box does not hit it.
    void testBox(const btCollisionObject* obj, int child, const btTransform& t, const btBoxShape* box) {
        // Growing the box by the radius lets the sphere be treated as a point. The grown box keeps
        // its sharp corners, so near edges and corners a hit comes slightly earlier than for a
        // true sphere.
        btVector3 half = box->getHalfExtentsWithMargin() + btVector3(radius, radius, radius);
        btVector3 a = t.invXform(from), b = t.invXform(to);
        btVector3 d = b - a;
        float enter = -BT_LARGE_FLOAT, leave = BT_LARGE_FLOAT;
        int axis = -1;
        float sign = 1.0f;
        for (int i = 0; i < 3; ++i) {
            // The ray runs parallel to this pair of faces: outside them it can never hit, and
            // between them this axis sets no limit.
            if (std::fabs(d[i]) < 1e-12f) {
                if (a[i] < -half[i] || a[i] > half[i]) return;
                continue;
            }
            // The fractions at which the ray crosses the two faces of this axis. With half 1, a
            // start at -5 and d = 10 they are 0.4 and 0.6, entering through the negative face.
            // Travelling the other way gives them in reverse order, so they are swapped and the
            // normal's sign flips.
            float t0 = (-half[i] - a[i]) / d[i], t1 = (half[i] - a[i]) / d[i];
            float s = -1.0f;  // entering through the negative face
            if (t0 > t1) {
                std::swap(t0, t1);
                s = 1.0f;
            }
            if (t0 > enter) {
                enter = t0;
                axis = i;
                sign = s;
            }
            leave = std::min(leave, t1);
        }
        // The ray is inside the box between the latest entry and the earliest exit. An entry after
        // the exit is a miss, and a negative entry means the box is behind the start or contains
        // it. Hits no nearer than the best so far are dropped.
        if (axis < 0 || enter > leave || enter < 0.0f || enter >= best.fraction) return;
        btVector3 n(0, 0, 0);
        n[axis] = sign;
        best.object = obj;
        best.child = child;
        best.fraction = enter;
        // The normal was found in the box's own frame, so it is rotated into world space.
        best.normal = t.getBasis() * n;
    }

    btVector3 from, to;
    const btCollisionObject* ignore;
    float radius;
    SolidHit best;
};

// Looks for a solid box that contains a point, with each box grown by radius. When several do,
// which one ends up in found depends on the visiting order, so the result tells that something
// solid is there rather than which is nearest.
struct BoxPointCallback : btBroadphaseAabbCallback {
    BoxPointCallback(const btVector3& p, float radius) : p(p), radius(radius) {}
    bool process(const btBroadphaseProxy* proxy) override {
        if (!(proxy->m_collisionFilterGroup & kMaskRaySolids) || !(proxy->m_collisionFilterMask & kGroupRay))
            return true;
        auto* obj = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!obj->hasContactResponse()) return true;
        const btCollisionShape* shape = obj->getCollisionShape();
        auto holds = [&](const btTransform& t, const btBoxShape* box) {
            btVector3 half = box->getHalfExtentsWithMargin() + btVector3(radius, radius, radius);
            btVector3 a = t.invXform(p);
            // The comparison is strict, so a point exactly on the grown surface counts as outside.
            return std::fabs(a.x()) < half.x() && std::fabs(a.y()) < half.y() && std::fabs(a.z()) < half.z();
        };
        if (shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
            if (holds(obj->getWorldTransform(), static_cast<const btBoxShape*>(shape))) found = obj;
        } else if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
            auto* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i) {
                const btCollisionShape* child = compound->getChildShape(i);
                if (child->getShapeType() != BOX_SHAPE_PROXYTYPE) continue;
                if (holds(obj->getWorldTransform() * compound->getChildTransform(i),
                          static_cast<const btBoxShape*>(child)))
                    found = obj;
            }
        }
        return found == nullptr;
    }
    btVector3 p;
    float radius;
    const btCollisionObject* found = nullptr;
};

}  // namespace

SolidHit sweepSphereSolids(btCollisionWorld& world, const btVector3& from, const btVector3& to, float radius,
                           const btCollisionObject* ignore) {
    BoxRayCallback cb(from, to, ignore, radius);
    const btVector3 r(radius, radius, radius);
    // The bounds are widened by the radius as well; otherwise the broadphase would skip boxes that
    // the sphere grazes but its centre line misses.
    world.getBroadphase()->rayTest(from, to, cb, -r, r);
    return cb.best;
}

const btCollisionObject* solidAt(btCollisionWorld& world, const btVector3& point, float radius) {
    BoxPointCallback cb(point, radius);
    // The small padding gives the query bounds some volume even when the radius is 0.
    const btVector3 r(radius + 1e-3f, radius + 1e-3f, radius + 1e-3f);
    world.getBroadphase()->aabbTest(point - r, point + r, cb);
    return cb.found;
}

// The two points must differ, because the callback normalises the direction between them;
// PhysicsWorld::raycast checks this before calling.
SolidHit raycastSolids(btCollisionWorld& world, const btVector3& from, const btVector3& to,
                       const btCollisionObject* ignore) {
    BoxRayCallback cb(from, to, ignore);
    world.getBroadphase()->rayTest(from, to, cb);
    return cb.best;
}

// Casts a wheel's suspension ray. ignore_ is the chassis given in createVehicle, without which the
// ray could hit the vehicle's own body. As in the other ray queries, triggers do not count as
// ground.
void* FilteredRaycaster::castRay(const btVector3& from, const btVector3& to,
                                 btVehicleRaycasterResult& result) {
    SolidHit h = raycastSolids(*world_, from, to, ignore_);
    if (!h.object) return nullptr;
    result.m_hitPointInWorld = from.lerp(to, h.fraction);
    result.m_hitNormalInWorld = h.normal;
    result.m_distFraction = h.fraction;
    // btRaycastVehicle takes a non-null result as ground contact. The const_cast is needed only
    // because the interface returns a plain void pointer.
    return const_cast<btCollisionObject*>(h.object);
}

}  // namespace engine::physics
