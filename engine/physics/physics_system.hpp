#pragma once
// The physics system of a World: owns the PhysicsWorld, keeps the Rigidbody and BoxCollider
// components and their physics objects in step, and delivers contact events to behaviours.
//
// Every fixed step, after the components' fixedUpdate:
//   1. placements and fields changed from code are pushed: kinematic bodies and static colliders
//      follow their transforms, a dynamic body whose transform was moved is teleported, changed
//      isKinematic, mass, size, center, isTrigger are applied; vehicle inputs are handed over;
//   2. the world steps 0.02 s;
//   3. dynamic bodies write their placement back to their transforms;
//   4. the step's contact changes go to every live component of both objects (and of the
//      Rigidbody object a collider belongs to), with the other collider: onTriggerEnter/Stay/Exit
//      and onCollisionEnter. An event whose collider was destroyed is not delivered.
#include <memory>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine {

class Rigidbody;
class BoxCollider;
class VehicleController;

class PhysicsSystem : public System {
  public:
    PhysicsSystem();
    ~PhysicsSystem() override;

    /// The world's physics system, added on first use.
    static PhysicsSystem& of(World& world);

    physics::PhysicsWorld& physics() { return *physics_; }
    void onFixedStep(World& world, float dt) override;

    /// The nearest live Rigidbody on the object or its parents, or null.
    Rigidbody* attachedBody(const GameObject& go) const;
    /// The collider component behind a physics collider, or null once it is gone.
    BoxCollider* colliderOf(physics::ColliderId id) const;

    // Called by the components; not for game code.
    void bodyLive(Rigidbody& rb);
    /// Switched off with its object: held in place until it is live again.
    void bodySuspended(Rigidbody& rb);
    void bodyDead(Rigidbody& rb);
    void colliderLive(BoxCollider& c);
    void colliderDead(BoxCollider& c);
    void colliderDestroyed(BoxCollider& c);
    void vehicleLive(VehicleController& v);
    void vehicleDead(VehicleController& v);

  private:
    void createCollider(BoxCollider& c);
    void reattachColliders(GameObject& root);
    void pushChanges();
    void pullBodies();
    void deliverEvents();

    std::unique_ptr<physics::PhysicsWorld> physics_;
    std::vector<Rigidbody*> bodies_;
    std::vector<BoxCollider*> colliders_;              // every collider with a physics object, enabled or not
    std::vector<BoxCollider*> colliderScratch_;        // pushChanges walks this copy of colliders_
    std::vector<physics::ContactEvent> eventScratch_;  // deliverEvents: this step's events
    std::vector<std::shared_ptr<Component>> receiverScratch_;
    std::vector<VehicleController*> vehicles_;
    struct Slot {
        physics::ColliderId id;
        Ref<BoxCollider> component;
    };
    std::vector<Slot> byCollider_;  // by physics collider slot
    // Colliders rebuilt on another body keep answering for their old id until the next step's
    // events (their exits) have been delivered.
    std::vector<Slot> retired_;
};

}  // namespace engine
