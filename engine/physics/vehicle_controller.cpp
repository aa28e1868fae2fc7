/*
 * Builds a four-wheeled physics vehicle from the component's geometry and tuning fields and copies
 * its pose back to the scene object after a reset or placement. build() fills vehicle_, world_ and
 * body_ together. ResetVehicle, PlaceVehicle and speed() depend on world_, so they do nothing or
 * give zero before that and after onDisable() has cleared it. The on/off switch is kept apart from
 * the enabled state, and the engine sound starts only when both hold.
 */
#include "engine/physics/vehicle_controller.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"

namespace engine {

// Can be called again and again: it leaves at once if a vehicle exists, and a failed attempt
// changes no member, so the next call starts afresh.
void VehicleController::build() {
    if (vehicle_.valid()) return;
    auto* rb = getComponent<Rigidbody>();
    if (!rb || !rb->body().valid()) return;
    physics::PhysicsWorld& pw = PhysicsSystem::of(world()).physics();
    // Whatever is not overwritten below keeps the preset's value.
    physics::VehicleTuning t = physics::VehicleTuning::cityBus();
    // Front pair first, then rear. With the default fields the first wheel sits at (1.05, 0.68,
    // 3.6) and the last at (-1.05, 0.68, -2.4).
    t.wheels = {
        {{halfTrack, wheelHeight, frontAxle}, wheelRadius, true, false, false},
        {{-halfTrack, wheelHeight, frontAxle}, wheelRadius, true, false, false},
        {{halfTrack, wheelHeight, rearAxle}, wheelRadius, false, true, true},
        {{-halfTrack, wheelHeight, rearAxle}, wheelRadius, false, true, true},
    };
    t.maxForwardSpeed = maxSpeed;
    t.engineForce = engineForce;
    t.brakeDeceleration = brakeDeceleration;
    t.handling = handling();
    auto made = pw.createVehicle(rb->body(), t);
    if (!made) return;  // retried every step until the chassis can take it; not worth a line each time
    vehicle_ = *made;
    world_ = &pw;
    body_ = rb->body();
}

void VehicleController::setOn(bool on) {
    if (on_ == on) return;
    on_ = on;
    // Switching on while disabled is only remembered in on_; onEnable() then starts the sound.
    engineSound(on && isActiveAndEnabled());
}

void VehicleController::engineSound(bool on) {
    std::vector<AudioSource*> sources;
    gameObject().getComponentsInChildren<AudioSource>(sources, true);
    for (AudioSource* a : sources) {
        // Other sounds on the vehicle must keep their state, so only sources with this clip are
        // touched, and one already playing is not started again.
        if (a->clip != "engine") continue;
        if (on && !a->isPlaying())
            a->Play();
        else if (!on && a->isPlaying())
            a->Stop();
    }
}

physics::VehicleHandling VehicleController::handling() const {
    // The values go by position and are all floats, so a swapped pair would still compile.
    return {maxSteerAngle, maxLateralAcceleration, steerSpeed, tyreGrip};
}

float VehicleController::speed() const { return world_ ? world_->forwardSpeed(vehicle_) : 0.0f; }

void VehicleController::ResetVehicle() {
    if (!world_ || !vehicle_.valid()) return;
    world_->resetVehicle(vehicle_);
    syncTransform();
}

void VehicleController::PlaceVehicle(const Vec3& position, float yaw) {
    if (!world_ || !vehicle_.valid()) return;
    // A turn about +y: yaw 0 faces +z, and pi/2 faces +x.
    world_->resetVehicle(vehicle_, {position, glm::angleAxis(yaw, Vec3(0, 1, 0))});
    syncTransform();
}

// Callers check world_ first. The Rigidbody's lastPose_ must be updated too, or this move would
// look like one made from code; it is read back from the transform so that both hold the same
// numbers.
void VehicleController::syncTransform() {
    physics::Pose p = world_->bodyPose(body_);
    transform().setPosition(p.position);
    transform().setRotation(p.rotation);
    if (auto* rb = getComponent<Rigidbody>())
        rb->lastPose_ = {transform().position(), transform().rotation()};
}

void VehicleController::onEnable() {
    PhysicsSystem::of(world()).vehicleLive(*this);
    if (on_) engineSound(true);
}
void VehicleController::onDisable() {
    PhysicsSystem::of(world()).vehicleDead(*this);
    world_ = nullptr;
}
void VehicleController::onDestroy() { onDisable(); }

void VehicleController::Reflect(TypeBuilder<VehicleController>& t) {
    t.field("steerInput", &VehicleController::steerInput)
        .field("throttleInput", &VehicleController::throttleInput)
        .field("brakeInput", &VehicleController::brakeInput)
        .field("handbrakeInput", &VehicleController::handbrakeInput)
        .field("wheelRadius", &VehicleController::wheelRadius)
        .field("wheelHeight", &VehicleController::wheelHeight)
        .field("frontAxle", &VehicleController::frontAxle)
        .field("rearAxle", &VehicleController::rearAxle)
        .field("halfTrack", &VehicleController::halfTrack)
        .field("maxSpeed", &VehicleController::maxSpeed)
        .field("engineForce", &VehicleController::engineForce)
        .field("brakeDeceleration", &VehicleController::brakeDeceleration)
        .field("maxSteerAngle", &VehicleController::maxSteerAngle)
        .field("maxLateralAcceleration", &VehicleController::maxLateralAcceleration)
        .field("steerSpeed", &VehicleController::steerSpeed)
        .field("tyreGrip", &VehicleController::tyreGrip)
        .field("isOn", &VehicleController::on_)
        .op("ResetVehicle", &VehicleController::ResetVehicle)
        .validate([](const VehicleController& v) -> std::string {
            // Written as !(x > 0) rather than x <= 0 so that NaN is rejected too; the checks below
            // do the same.
            if (!(v.wheelRadius > 0)) return "wheelRadius must be positive";
            // Only the order counts, so a negative rearAxle is fine: 3.6 and -2.4 pass, equal
            // values do not.
            if (!(v.frontAxle > v.rearAxle)) return "frontAxle must be ahead of rearAxle";
            if (!(v.halfTrack > 0)) return "halfTrack must be positive";
            if (!(v.maxSpeed > 0) || !(v.engineForce > 0) || !(v.brakeDeceleration > 0))
                return "maxSpeed, engineForce and brakeDeceleration must be positive";
            if (!(v.maxSteerAngle > 0 && v.maxSteerAngle <= 1.2f))
                return "maxSteerAngle must be within 0..1.2 rad";
            if (!(v.maxLateralAcceleration > 0) || !(v.steerSpeed > 0) || !(v.tyreGrip > 0))
                return "maxLateralAcceleration, steerSpeed and tyreGrip must be positive";
            return {};
        });
}

}  // namespace engine
