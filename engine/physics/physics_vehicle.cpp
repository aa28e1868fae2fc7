// Raycast vehicles of PhysicsWorld: btRaycastVehicle with an engine governor, speed-sensitive
// steering, brakes expressed as decelerations and rolling/air resistance.
#include <algorithm>
#include <cmath>

#include "engine/physics/bullet_backend.hpp"
#include "engine/physics/physics_world.hpp"

namespace engine::physics {

namespace {

constexpr float kGravity = 9.81f;

float clean(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f; }

btVector3 forwardOf(const btRigidBody& rb) { return rb.getWorldTransform().getBasis().getColumn(2); }

}  // namespace

VehicleTuning VehicleTuning::cityBus() {
    VehicleTuning t;
    // Wheel centres 0.5 m up at rest; the suspension tops sit at 0.68 m, i.e. 0.18 m above the
    // centres: 0.3 m rest length less the 0.12 m the 12 t sag takes at this stiffness.
    constexpr float y = 0.68f, halfTrack = 1.05f, front = 3.6f, rear = -2.4f;
    t.wheels = {
        {{halfTrack, y, front}, 0.5f, true, false, false},
        {{-halfTrack, y, front}, 0.5f, true, false, false},
        {{halfTrack, y, rear}, 0.5f, false, true, true},
        {{-halfTrack, y, rear}, 0.5f, false, true, true},
    };
    return t;
}

ChassisDesc cityBusChassis(const Pose& pose) {
    ChassisDesc c;
    c.body.mass = 12000.0f;
    c.body.pose = pose;
    c.body.centerOfMass = {0.0f, 1.1f, 0.0f};  // low: engine, axles and floor carry most of the mass
    c.body.angularDamping = 0.1f;
    // Body shell 2.5 x 2.8 x 12 m from 0.5 m above the road.
    c.collider.boxes = {Box{{0.0f, 1.9f, 0.0f}, {2.5f, 2.8f, 12.0f}, {1, 0, 0, 0}}};
    return c;
}

void PhysicsWorld::Impl::addVehicleAction(VehicleRec& v) {
    if (v.inWorld) return;
    world.addAction(v.vehicle.get());
    v.inWorld = true;
}

void PhysicsWorld::Impl::removeVehicleAction(VehicleRec& v) {
    if (!v.inWorld) return;
    world.removeAction(v.vehicle.get());
    v.inWorld = false;
}

Result<VehicleId> PhysicsWorld::createVehicle(BodyId chassis, const VehicleTuning& tuning) {
    Impl& w = *impl_;
    BodyRec* b = w.body(chassis);
    if (!b) return fail("the chassis body is gone");
    if (b->vehicle != kNone) return fail("the chassis already carries a vehicle");
    if (tuning.wheels.empty()) return fail("the vehicle has no wheels");
    std::uint32_t slot = w.vehicles.acquire();
    VehicleRec& v = w.vehicles[slot];
    v.body = chassis.index;
    v.tuning = tuning;
    v.input = {};
    v.steerAngle = 0.0f;
    v.raycaster = std::make_unique<FilteredRaycaster>(&w.world, b->rb.get());

    btRaycastVehicle::btVehicleTuning bt;
    bt.m_suspensionStiffness = tuning.suspensionStiffness;
    bt.m_suspensionCompression = tuning.dampingCompression;
    bt.m_suspensionDamping = tuning.dampingRelaxation;
    bt.m_maxSuspensionTravelCm = tuning.maxSuspensionTravel * 100.0f;
    bt.m_frictionSlip = tuning.handling.tyreGrip;
    // Several times the static load of one wheel, so bumps are never clipped.
    bt.m_maxSuspensionForce = b->desc.mass * kGravity * 2.0f;
    v.vehicle = std::make_unique<btRaycastVehicle>(bt, b->rb.get(), v.raycaster.get());
    v.vehicle->setCoordinateSystem(0, 1, 2);
    btTransform toCom = b->comFrame.inverse();
    float minZ = 1e9f, maxZ = -1e9f;
    for (const WheelDesc& wd : tuning.wheels) {
        btVector3 cs = toCom * toBt(wd.connection);
        btWheelInfo& wi = v.vehicle->addWheel(cs, btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                              tuning.suspensionRestLength, wd.radius, bt, wd.steered);
        wi.m_rollInfluence = tuning.rollInfluence;
        minZ = std::min(minZ, wd.connection.z);
        maxZ = std::max(maxZ, wd.connection.z);
    }
    v.wheelbase = std::max(0.5f, maxZ - minZ);
    b->vehicle = slot;
    if (!b->desc.kinematic) w.addVehicleAction(v);
    v.vehicle->resetSuspension();
    for (int i = 0; i < v.vehicle->getNumWheels(); ++i) v.vehicle->updateWheelTransform(i, false);
    return w.vehicles.handle<VehicleId>(slot);
}

void PhysicsWorld::removeVehicle(VehicleId id) {
    Impl& w = *impl_;
    VehicleRec* v = w.vehicle(id);
    if (!v) return;
    w.removeVehicleAction(*v);
    w.bodies[v->body].vehicle = kNone;
    v->vehicle.reset();
    v->raycaster.reset();
    w.vehicles.release(id.index);
}

bool PhysicsWorld::isAlive(VehicleId id) const { return impl_->vehicle(id) != nullptr; }

void PhysicsWorld::setVehicleInput(VehicleId id, const VehicleInput& in) {
    VehicleRec* v = impl_->vehicle(id);
    if (!v) return;
    v->input.steer = clean(in.steer, -1.0f, 1.0f);
    v->input.throttle = clean(in.throttle, -1.0f, 1.0f);
    v->input.brake = clean(in.brake, 0.0f, 1.0f);
    v->input.handbrake = clean(in.handbrake, 0.0f, 1.0f);
}

VehicleInput PhysicsWorld::vehicleInput(VehicleId id) const {
    const VehicleRec* v = impl_->vehicle(id);
    return v ? v->input : VehicleInput{};
}

void PhysicsWorld::setVehicleHandling(VehicleId id, const VehicleHandling& h) {
    VehicleRec* v = impl_->vehicle(id);
    if (!v) return;
    auto take = [](float& to, float from) {
        if (std::isfinite(from) && from > 0.0f) to = from;
    };
    VehicleHandling& now = v->tuning.handling;
    take(now.maxSteerAngle, std::min(h.maxSteerAngle, 1.2f));
    take(now.maxLateralAcceleration, h.maxLateralAcceleration);
    take(now.steerSpeed, h.steerSpeed);
    take(now.tyreGrip, h.tyreGrip);
    for (int i = 0; i < v->vehicle->getNumWheels(); ++i)
        v->vehicle->getWheelInfo(i).m_frictionSlip = now.tyreGrip;
}

VehicleHandling PhysicsWorld::vehicleHandling(VehicleId id) const {
    const VehicleRec* v = impl_->vehicle(id);
    return v ? v->tuning.handling : VehicleHandling{};
}

float PhysicsWorld::forwardSpeed(VehicleId id) const {
    const VehicleRec* v = impl_->vehicle(id);
    if (!v) return 0.0f;
    const btRigidBody& rb = *impl_->bodies[v->body].rb;
    return rb.getLinearVelocity().dot(forwardOf(rb));
}

void PhysicsWorld::resetVehicle(VehicleId id) {
    VehicleRec* v = impl_->vehicle(id);
    if (!v) return;
    resetVehicle(id, bodyPose(BodyId{v->body, impl_->bodies[v->body].generation}));
}

void PhysicsWorld::resetVehicle(VehicleId id, const Pose& pose) {
    Impl& w = *impl_;
    VehicleRec* v = w.vehicle(id);
    if (!v) return;
    BodyRec& b = w.bodies[v->body];
    BodyId bodyId{v->body, b.generation};
    // Keep the heading: the forward axis flattened onto the ground, or the roof's direction when
    // the bus stands on its nose or tail.
    glm::vec3 fwd = pose.rotation * glm::vec3(0, 0, 1);
    glm::vec3 flat(fwd.x, 0.0f, fwd.z);
    if (glm::length(flat) < 0.2f) {
        glm::vec3 up = pose.rotation * glm::vec3(0, 1, 0);
        flat = glm::vec3(up.x, 0.0f, up.z) * (fwd.y > 0.0f ? -1.0f : 1.0f);
    }
    float yaw = glm::length(flat) > 1e-4f ? std::atan2(flat.x, flat.z) : 0.0f;
    Pose upright;
    upright.rotation = glm::angleAxis(yaw, glm::vec3(0, 1, 0));
    upright.position = pose.position;
    // Stand on whatever is below, dropping from 10 cm above it.
    glm::vec3 probe = pose.position + glm::vec3(0, 4.0f, 0);
    if (auto hit = raycast(probe, probe - glm::vec3(0, 20.0f, 0), bodyId))
        upright.position.y = hit->point.y + 0.1f;
    else
        upright.position.y += 1.0f;
    btTransform t = toBt(upright) * b.comFrame;
    b.rb->setWorldTransform(t);
    b.rb->setInterpolationWorldTransform(t);
    b.rb->setLinearVelocity(btVector3(0, 0, 0));
    b.rb->setAngularVelocity(btVector3(0, 0, 0));
    b.rb->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    b.rb->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    b.rb->clearForces();
    b.rb->activate(true);
    w.world.updateSingleAabb(b.rb.get());
    v->steerAngle = 0.0f;
    v->vehicle->resetSuspension();
    for (int i = 0; i < v->vehicle->getNumWheels(); ++i) {
        v->vehicle->getWheelInfo(i).m_deltaRotation = 0.0f;
        v->vehicle->updateWheelTransform(i, false);
    }
}

int PhysicsWorld::wheelCount(VehicleId id) const {
    const VehicleRec* v = impl_->vehicle(id);
    return v ? v->vehicle->getNumWheels() : 0;
}

WheelState PhysicsWorld::wheelState(VehicleId id, int wheel) const {
    VehicleRec* v = const_cast<Impl&>(*impl_).vehicle(id);
    if (!v || wheel < 0 || wheel >= v->vehicle->getNumWheels()) return {{}, 0.0f, false};
    btWheelInfo& wi = v->vehicle->getWheelInfo(wheel);
    // Bullet's transform update clears the contact flag that the last step's ray set; keep it.
    bool contact = wi.m_raycastInfo.m_isInContact;
    v->vehicle->updateWheelTransform(wheel, false);
    wi.m_raycastInfo.m_isInContact = contact;
    return {toPose(wi.m_worldTransform), v->tuning.wheels[wheel].steered ? v->steerAngle : 0.0f, contact};
}

BodyId PhysicsWorld::vehicleBody(VehicleId id) const {
    const VehicleRec* v = impl_->vehicle(id);
    return v ? BodyId{v->body, impl_->bodies[v->body].generation} : BodyId{};
}

// Turns the held inputs into wheel forces for the coming step. Bullet's brake value is an impulse
// per step, so decelerations are converted with the step length.
void PhysicsWorld::Impl::driveVehicles() {
    for (VehicleRec& v : vehicles) {
        if (!v.live || !v.inWorld) continue;
        BodyRec& b = bodies[v.body];
        btRigidBody& rb = *b.rb;
        const VehicleTuning& t = v.tuning;
        const VehicleInput& in = v.input;
        btVector3 fwd = forwardOf(rb);
        btVector3 vel = rb.getLinearVelocity();
        float speed = vel.dot(fwd);
        float mass = b.desc.mass;
        int wheels = v.vehicle->getNumWheels();

        int driven = 0, handbraked = 0, grounded = 0;
        for (int i = 0; i < wheels; ++i) {
            driven += t.wheels[i].driven;
            handbraked += t.wheels[i].handbrake;
            grounded += v.vehicle->getWheelInfo(i).m_raycastInfo.m_isInContact;
        }

        float force = 0.0f;
        if (in.brake <= 0.01f) {
            if (in.throttle > 0.0f)
                force = in.throttle * t.engineForce *
                        std::clamp((t.maxForwardSpeed - speed) / t.governorBand, 0.0f, 1.0f);
            else if (in.throttle < 0.0f)
                force = in.throttle * t.reverseForce *
                        std::clamp((t.maxReverseSpeed + speed) / t.governorBand, 0.0f, 1.0f);
        }
        float brakeImpulse = in.brake * t.brakeDeceleration * mass * kFixedStep / float(wheels);
        float handImpulse =
            handbraked ? in.handbrake * t.handbrakeDeceleration * mass * kFixedStep / float(handbraked)
                       : 0.0f;

        // Steering narrows with speed so the lateral acceleration stays near maxLateralAcceleration:
        // tan(angle) = wheelbase * a / v^2. The road wheels turn at steerSpeed.
        const VehicleHandling& h = t.handling;
        float lock = h.maxSteerAngle;
        float v2 = speed * speed;
        if (v2 > 1e-3f) lock = std::min(lock, std::atan(v.wheelbase * h.maxLateralAcceleration / v2));
        float target = in.steer * lock;
        float stepMax = h.steerSpeed * kFixedStep;
        v.steerAngle += std::clamp(target - v.steerAngle, -stepMax, stepMax);

        for (int i = 0; i < wheels; ++i) {
            const WheelDesc& wd = t.wheels[i];
            v.vehicle->applyEngineForce(wd.driven && driven ? force / float(driven) : 0.0f, i);
            v.vehicle->setBrake(brakeImpulse + (wd.handbrake ? handImpulse : 0.0f), i);
            // A positive steering value turns the wheel about +y, i.e. from +z towards +x: right.
            v.vehicle->setSteeringValue(wd.steered ? v.steerAngle : 0.0f, i);
        }

        // Rolling resistance while on the wheels (fading to 0 at rest so a parked bus stays put)
        // and air drag on the whole velocity.
        if (grounded > 0) {
            float roll = t.rollingResistance * mass * kGravity * std::clamp(speed / 0.5f, -1.0f, 1.0f);
            rb.applyCentralForce(-fwd * roll);
        }
        float vlen = vel.length();
        if (vlen > 1e-3f) rb.applyCentralForce(-vel * (t.aeroDrag * vlen));
    }
}

}  // namespace engine::physics
