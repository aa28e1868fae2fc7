/*
 * Keeps scene components and the PhysicsWorld in agreement. Components register here as they come
 * and go, and each fixed step pushes changes made from code into the physics, steps it, copies the
 * moved bodies back to their transforms and then hands contact events to the components. The link
 * between both sides is the set of applied values and last poses stored on each component: a
 * difference from them means code changed something, so whoever writes to either side must update
 * them too. Colliders belong to the nearest live body above them and are rebuilt when that body
 * changes.
 */
#include "engine/physics/physics_system.hpp"

#include <algorithm>

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"

namespace engine {

using namespace physics;

namespace {

Pose worldPose(const GameObject& go) { return {go.transform().position(), go.transform().rotation()}; }

// Exact on purpose: a move from code counts however small it is. It works only because the stored
// pose is read from the transform itself.
bool samePose(const Pose& a, const Pose& b) { return a.position == b.position && a.rotation == b.rotation; }

// Bodies are never put to sleep (code may push one at any time), so a body at rest still jitters
// by about 1e-8 in its rotation each step. A step that moves it less than this leaves its
// transform, and everything cached from it, alone; the transform never lags by more.
constexpr float kRestMove = 1e-5f;  // m, on each axis
constexpr float kRestTurn = 1e-6f;  // on each quaternion component (about 2e-6 rad)
// The comparison is with the pose last stored, not with the previous step, so a slow drift adds up
// until it crosses the limit and is then written.
bool atRest(const Pose& now, const Pose& last) {
    const glm::vec3 d = glm::abs(now.position - last.position);
    if (std::max({d.x, d.y, d.z}) >= kRestMove) return false;
    // A quaternion and its negative are the same rotation; without matching the signs, a resting
    // body whose sign flipped would look as if it had turned.
    const glm::quat r = glm::dot(now.rotation, last.rotation) < 0 ? -last.rotation : last.rotation;
    const glm::vec4 e = glm::abs(
        glm::vec4(now.rotation.x - r.x, now.rotation.y - r.y, now.rotation.z - r.z, now.rotation.w - r.w));
    return std::max({e.x, e.y, e.z, e.w}) < kRestTurn;
}

// Multiplies the local scales up the parent chain, axis by axis and without their signs, so a
// mirrored object still gets positive box sizes. A child at (-3, 1, 1) under a parent at (2, 1, 1)
// yields (6, 1, 1).
Vec3 worldScale(const GameObject& go) {
    Vec3 s{1, 1, 1};
    for (const GameObject* g = &go; g; g = g->parent()) s *= glm::abs(g->transform().localScale());
    return s;
}

template <class T>
void eraseOne(std::vector<T*>& v, T* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

}  // namespace

PhysicsSystem::PhysicsSystem() : physics_(std::make_unique<PhysicsWorld>()) {
    eventScratch_.reserve(256);
    receiverScratch_.reserve(32);
}
PhysicsSystem::~PhysicsSystem() = default;

// Creates the system on first use, so callers need no set-up order; later calls for the same world
// find the one already added.
PhysicsSystem& PhysicsSystem::of(World& world) {
    if (auto* s = world.system<PhysicsSystem>()) return *s;
    auto s = std::make_shared<PhysicsSystem>();
    world.addSystem(s);
    return *s;
}

// Walks up from the object itself. A Rigidbody without a live physics body, such as one refused by
// createBody, is passed over and the search goes on to the next one above.
Rigidbody* PhysicsSystem::attachedBody(const GameObject& go) const {
    for (const GameObject* g = &go; g; g = g->parent())
        if (auto* rb = g->getComponent<Rigidbody>(); rb && rb->body_.valid()) return rb;
    return nullptr;
}

BoxCollider* PhysicsSystem::colliderOf(ColliderId id) const {
    if (!id.valid()) return nullptr;
    // Slots are reused, so the whole id must match, not just the index; otherwise an old event
    // could reach the collider that now has the slot.
    if (id.index < byCollider_.size() && byCollider_[id.index].id == id)
        return byCollider_[id.index].component.get();
    // A collider rebuilt for another body has a new id, but the exit events of the old one still
    // name the old id. The retired list leads them to the component.
    for (const Slot& s : retired_)
        if (s.id == id) return s.component.get();
    return nullptr;
}

// --- bodies ---------------------------------------------------------------------------------

void PhysicsSystem::bodyLive(Rigidbody& rb) {
    if (rb.body_.valid()) {  // back from being switched off, where its transform says
        rb.world_ = physics_.get();
        // The body was made kinematic while suspended, so the component's own setting has to be
        // put back. A mass changed meanwhile is caught by the next pushChanges, as appliedMass_
        // still holds the old value.
        physics_->setKinematic(rb.body_, rb.isKinematic);
        rb.appliedKinematic_ = rb.isKinematic;
        rb.lastPose_ = worldPose(rb.gameObject());
        physics_->setBodyPose(rb.body_, rb.lastPose_);
        if (std::find(bodies_.begin(), bodies_.end(), &rb) == bodies_.end()) bodies_.push_back(&rb);
        return;
    }
    BodyDesc d;
    d.mass = rb.mass;
    d.kinematic = rb.isKinematic;
    d.useGravity = rb.useGravity;
    // Damping is limited to 0..1, so a drag of 3 acts as 1.
    d.linearDamping = std::clamp(rb.drag, 0.0f, 1.0f);
    d.angularDamping = std::clamp(rb.angularDrag, 0.0f, 1.0f);
    d.centerOfMass = rb.centerOfMass;
    d.pose = worldPose(rb.gameObject());
    auto made = physics_->createBody(d);
    if (!made) {
        // Scene files are refused at load already; a body made in code with bad data stays out.
        Log::engine("rigidbody on \"" + rb.gameObject().path() + "\" left out: " + made.error());
        return;
    }
    rb.body_ = *made;
    rb.world_ = physics_.get();
    rb.appliedKinematic_ = rb.isKinematic;
    rb.appliedMass_ = rb.mass;
    rb.lastPose_ = d.pose;
    bodies_.push_back(&rb);
    // Must follow the assignment of body_, because attachedBody only accepts a Rigidbody whose
    // body is valid. Colliders that existed before the body are moved onto it here, and
    // controllers on the same object get their chance to build after that.
    reattachColliders(rb.gameObject());
    for (VehicleController* v : vehicles_)
        if (&v->gameObject() == &rb.gameObject()) v->build();
}

// The physics body survives with its id so that bodyLive can resume it. Kinematic, it no longer
// falls, and outside bodies_ it is neither pushed nor pulled.
void PhysicsSystem::bodySuspended(Rigidbody& rb) {
    if (!rb.body_.valid()) return;
    physics_->setKinematic(rb.body_, true);  // its colliders switch themselves off
    eraseOne(bodies_, &rb);
}

void PhysicsSystem::bodyDead(Rigidbody& rb) {
    if (!rb.body_.valid()) return;
    // Vehicles go before the body they drive. Clearing the handles lets pushChanges try to build
    // them again.
    for (VehicleController* v : vehicles_)
        if (v->body_ == rb.body_) {
            physics_->removeVehicle(v->vehicle_);
            v->vehicle_ = {};
            v->body_ = {};
        }
    physics_->removeBody(rb.body_);
    // Cleared before reattaching, so that attachedBody no longer finds this body and the colliders
    // pass to one further up, or become static.
    rb.body_ = {};
    eraseOne(bodies_, &rb);
    reattachColliders(rb.gameObject());
}

// --- colliders ------------------------------------------------------------------------------

void PhysicsSystem::createCollider(BoxCollider& c) {
    GameObject& go = c.gameObject();
    Vec3 scale = worldScale(go);
    ColliderDesc d;
    d.isTrigger = c.isTrigger;
    d.enabled = c.isActiveAndEnabled();
    // Scale is baked into the boxes: a centre of (1, 0, 0) and size of (2, 2, 2) at scale 2 become
    // (2, 0, 0) and (4, 4, 4).
    d.boxes = {Box{c.center * scale, c.size * scale, {1, 0, 0, 0}}};
    // Stops at the shorter list, so three centres with two sizes add two boxes.
    for (std::size_t i = 0; i < c.compoundCenters.size() && i < c.compoundSizes.size(); ++i)
        d.boxes.push_back(Box{c.compoundCenters[i] * scale, c.compoundSizes[i] * scale, {1, 0, 0, 0}});
    Rigidbody* rb = attachedBody(go);
    Pose here = worldPose(go);
    if (rb) {
        d.body = rb->body_;
        Pose bodyPose = worldPose(rb->gameObject());
        glm::quat inv = glm::inverse(bodyPose.rotation);
        // A collider on a body is placed in the body's frame. With the body at (10, 0, 0) turned
        // 90 degrees about y and the collider at (12, 0, 0), the offset (2, 0, 0) becomes (0, 0,
        // 2).
        d.pose = {inv * (here.position - bodyPose.position), inv * here.rotation};
    } else {
        d.pose = here;
    }
    auto made = physics_->createCollider(d);
    if (!made) {
        Log::engine("collider on \"" + go.path() + "\" left out: " + made.error());
        return;
    }
    c.id_ = *made;
    c.attachedTo_ = rb ? &rb->gameObject() : nullptr;
    // Records what was just built, so the next pushChanges sees no difference and does not apply
    // it a second time.
    c.appliedTrigger_ = c.isTrigger;
    c.appliedSize_ = c.size;
    c.appliedCenter_ = c.center;
    c.appliedScale_ = scale;
    c.appliedCompound_ = c.compoundCenters.size() + c.compoundSizes.size();
    c.lastPose_ = here;
    c.seenScale_ = scale;
    c.seenVersion_ = go.transform().worldVersion();
    // The table is indexed by collider slot and grows to fit; the id kept beside the component
    // tells a current entry from a stale one.
    if (byCollider_.size() <= c.id_.index) byCollider_.resize(c.id_.index + 1);
    byCollider_[c.id_.index] = {c.id_, c.ref<BoxCollider>()};
    colliders_.push_back(&c);
}

void PhysicsSystem::colliderLive(BoxCollider& c) {
    if (c.id_.valid()) {
        physics_->setEnabled(c.id_, true);
        return;
    }
    // Bad field values make no collider at all, and pushChanges does not retry it, since it walks
    // only those that were created.
    if (c.problem().empty()) createCollider(c);
}

void PhysicsSystem::colliderDead(BoxCollider& c) {
    // The collider keeps its id and its place in colliders_, so switching it on again needs no
    // rebuild.
    if (c.id_.valid()) physics_->setEnabled(c.id_, false);
}

void PhysicsSystem::colliderDestroyed(BoxCollider& c) {
    if (!c.id_.valid()) return;
    physics_->removeCollider(c.id_);
    if (c.id_.index < byCollider_.size()) byCollider_[c.id_.index] = {};
    // With the id cleared a second call does nothing. Entries in retired_ are left alone, as they
    // may still be needed for exits.
    c.id_ = {};
    c.attachedTo_ = nullptr;
    eraseOne(colliders_, &c);
}

// Rebuilds the colliders under `root` whose owning body changed (a Rigidbody came or went).
void PhysicsSystem::reattachColliders(GameObject& root) {
    std::vector<BoxCollider*> under;
    root.getComponentsInChildren<BoxCollider>(under, true);
    for (BoxCollider* c : under) {
        if (!c->id_.valid()) continue;
        Rigidbody* rb = attachedBody(c->gameObject());
        GameObject* owner = rb ? &rb->gameObject() : nullptr;
        // Colliders whose nearest body is unchanged, such as those below another Rigidbody further
        // down, keep their id and contacts.
        if (owner == c->attachedTo_) continue;
        // Has to come before colliderDestroyed, which clears the id being remembered.
        retired_.push_back({c->id_, c->ref<BoxCollider>()});
        colliderDestroyed(*c);
        createCollider(*c);
    }
}

// --- vehicles -------------------------------------------------------------------------------

void PhysicsSystem::vehicleLive(VehicleController& v) {
    // Registered even if build comes to nothing, so that bodyLive or a later step can try again.
    if (std::find(vehicles_.begin(), vehicles_.end(), &v) == vehicles_.end()) vehicles_.push_back(&v);
    v.build();
}

void PhysicsSystem::vehicleDead(VehicleController& v) {
    if (v.vehicle_.valid()) physics_->removeVehicle(v.vehicle_);
    v.vehicle_ = {};
    v.body_ = {};
    eraseOne(vehicles_, &v);
}

// --- the step -------------------------------------------------------------------------------

void PhysicsSystem::pushChanges() {
    for (Rigidbody* rb : bodies_) {
        if (rb->isKinematic != rb->appliedKinematic_) {
            physics_->setKinematic(rb->body_, rb->isKinematic);
            rb->appliedKinematic_ = rb->isKinematic;
        }
        if (rb->mass != rb->appliedMass_) {
            physics_->setMass(rb->body_, rb->mass);
            rb->appliedMass_ = rb->mass;
        }
        Pose now = worldPose(rb->gameObject());
        // Poses written by pullBodies are stored in lastPose_ as well, so the simulation's own
        // motion is not mistaken for a move from code.
        if (!samePose(now, rb->lastPose_)) {  // moved from code (a path, a bay snapping the bus)
            physics_->setBodyPose(rb->body_, now);
            rb->lastPose_ = now;
        }
    }
    // Copy (into kept storage, so a step does not allocate): a collider rebuilt below re-registers itself.
    colliderScratch_.assign(colliders_.begin(), colliders_.end());
    for (BoxCollider* c : colliderScratch_) {
        // Skipped before the version is noted, so whatever changed while the collider was off is
        // still seen as a change once it is back on.
        if (!c->isActiveAndEnabled()) continue;
        GameObject& go = c->gameObject();
        // Scale and pose come from the transform: unless it (or a parent) changed since the last
        // step, only the collider's own fields can have changed.
        const std::uint64_t version = go.transform().worldVersion();
        const bool moved = version != c->seenVersion_;
        // Walking the parents for the scale is done only after a transform change; otherwise the
        // remembered scale serves.
        if (moved) c->seenScale_ = worldScale(go);
        c->seenVersion_ = version;
        const Vec3 scale = c->seenScale_;
        bool shapeChanged = c->size != c->appliedSize_ || c->center != c->appliedCenter_ ||
                            scale != c->appliedScale_ ||
                            c->compoundCenters.size() + c->compoundSizes.size() != c->appliedCompound_;
        // Values that fail the check leave the last good shape in place. The applied fields stay
        // old too, so the shape is tried again each step until it is valid.
        if (shapeChanged && c->problem().empty()) {
            std::vector<Box> boxes{Box{c->center * scale, c->size * scale, {1, 0, 0, 0}}};
            for (std::size_t i = 0; i < c->compoundCenters.size() && i < c->compoundSizes.size(); ++i)
                boxes.push_back(
                    Box{c->compoundCenters[i] * scale, c->compoundSizes[i] * scale, {1, 0, 0, 0}});
            physics_->setBoxes(c->id_, boxes);
            c->appliedSize_ = c->size;
            c->appliedCenter_ = c->center;
            c->appliedScale_ = scale;
            c->appliedCompound_ = c->compoundCenters.size() + c->compoundSizes.size();
        }
        if (c->isTrigger != c->appliedTrigger_) {
            physics_->setTrigger(c->id_, c->isTrigger);
            c->appliedTrigger_ = c->isTrigger;
        }
        // A collider on the body's own object has a fixed zero offset from it, so there is no pose
        // to send.
        if (c->attachedTo_ == &go || !moved) continue;  // moves with its body, or stayed put
        Pose now = worldPose(go);
        if (samePose(now, c->lastPose_)) continue;
        c->lastPose_ = now;
        if (c->attachedTo_) {  // on a child of the body's object
            Pose bodyPose = worldPose(*c->attachedTo_);
            // The body's motion alone also brings a child here, because its world pose changes
            // with the parent's; the offset in the body's frame is then worked out anew.
            glm::quat inv = glm::inverse(bodyPose.rotation);
            physics_->setColliderPose(c->id_, {inv * (now.position - bodyPose.position), inv * now.rotation});
        } else {
            physics_->setColliderPose(c->id_, now);
        }
    }
    for (VehicleController* v : vehicles_) {
        // Retried every step, which covers a controller whose body arrived late or was removed and
        // made again.
        if (!v->vehicle_.valid()) v->build();
        if (!v->vehicle_.valid()) continue;
        VehicleInput in;
        if (v->on_) {
            in = {v->steerInput, v->throttleInput, v->brakeInput, v->handbrakeInput};
        } else {
            in.brake = 1;  // parked
        }
        physics_->setVehicleInput(v->vehicle_, in);
        physics_->setVehicleHandling(v->vehicle_, v->handling());
    }
}

void PhysicsSystem::pullBodies() {
    for (Rigidbody* rb : bodies_) {
        // For kinematic bodies the transform leads and the physics follows, so nothing is read
        // back.
        if (rb->isKinematic) continue;
        Pose p = physics_->bodyPose(rb->body_);
        if (atRest(p, rb->lastPose_)) continue;
        Transform& t = rb->gameObject().transform();
        t.setPosition(p.position);
        t.setRotation(p.rotation);
        // Read back from the transform rather than taken from p: under a parent the world pose can
        // differ by rounding, and the exact comparison in pushChanges would then treat it as a
        // move and reset the body's pose every step.
        rb->lastPose_ = worldPose(rb->gameObject());
    }
}

void PhysicsSystem::deliverEvents() {
    // Collects the components on the collider's own object, then those on its body's object if
    // that is another one, so a script beside the Rigidbody hears about colliders on children.
    // Shared pointers keep them alive while handlers run.
    auto receivers = [this](BoxCollider& c, std::vector<std::shared_ptr<Component>>& out) {
        const auto& own = c.gameObject().components();
        out.assign(own.begin(), own.end());
        if (c.attachedTo_ && c.attachedTo_ != &c.gameObject())
            for (auto& comp : c.attachedTo_->components()) out.push_back(comp);
    };
    // Kept storage: a step with contacts (a trigger the bus stays in) allocates nothing.
    auto& list = receiverScratch_;
    // Events of one step are copied first: a handler may switch colliders, which queues more.
    auto& events = eventScratch_;
    events.assign(physics_->contactEvents().begin(), physics_->contactEvents().end());
    for (const ContactEvent& e : events) {
        if (e.kind == ContactKind::CollisionExit) continue;  // behaviours have no such callback
        // Both parties are told, each with the other as argument. The lookup is repeated for the
        // second side because the first side's handlers may have destroyed a collider.
        for (int side = 0; side < 2; ++side) {
            BoxCollider* self = colliderOf(side ? e.b : e.a);
            BoxCollider* other = colliderOf(side ? e.a : e.b);
            if (!self || !other) break;  // one of them was destroyed
            // Holds the other collider through the whole receiver loop, even if one of the
            // handlers destroys it.
            auto keepOther = other->shared_from_this();
            receivers(*self, list);
            for (auto& comp : list) {
                // Tested just before each call, since an earlier handler may have switched this
                // component off.
                if (!comp->isActiveAndEnabled()) continue;
                switch (e.kind) {
                    case ContactKind::TriggerEnter:
                        comp->onTriggerEnter(*other);
                        break;
                    case ContactKind::TriggerStay:
                        comp->onTriggerStay(*other);
                        break;
                    case ContactKind::TriggerExit:
                        comp->onTriggerExit(*other);
                        break;
                    case ContactKind::CollisionEnter:
                        comp->onCollisionEnter(*other);
                        break;
                    case ContactKind::CollisionExit:
                        break;
                }
            }
        }
    }
    list.clear();  // no component kept alive past the step
}

void PhysicsSystem::onFixedStep(World&, float) {
    // Pushing first lets the step use the latest transforms, and pulling before the events lets
    // handlers see the new poses. Changes the handlers make to fields or transforms wait for the
    // next step's push.
    pushChanges();
    physics_->step();
    pullBodies();
    // The snapshot supplies the count to erase afterwards, while retired_ stays filled for
    // colliderOf during delivery. If two were retired before and a handler retires one more, the
    // first two are erased and the third waits for the next step, which reports its exits.
    std::vector<Slot> retiring = std::move(retired_);
    retired_ = retiring;
    deliverEvents();
    // Only those retired before this step had their exits in it.
    retired_.erase(retired_.begin(), retired_.begin() + std::ptrdiff_t(retiring.size()));
}

}  // namespace engine
