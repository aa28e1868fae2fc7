#include "game/level/VehicleStandardInput.hpp"

#include <algorithm>

#include "engine/core/log.hpp"
#include "engine/core/replay.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/DrivingInput.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/state/StuntCourse.hpp"

namespace game {

void VehicleStandardInput::SetRaceInput(float value) {
    MyRaceInput = value;
    auto* v = target.get();
    if (!v) return;
    engine::GameObject* body = v->gameObject().find("body");
    engine::GameObject* flare = body ? body->find("BackLightFlare") : nullptr;
    if (!flare) return;
    if (auto* glow = flare->getComponent<engine::render::Glow>()) glow->setEnabled(value < 0);
}

void VehicleStandardInput::SetSteerInput(float value) { MySteerInput = value; }

void VehicleStandardInput::ResetCar() { m_doReset = true; }

void VehicleStandardInput::ResetToRoute() {
    auto* v = target.get();
    if (!v || !v->isOn() || !recovery_.hasRoute()) return;
    if (!GameplayScript::isGameStarted || GameplayScript::isGameComplete || PauseMenuScript::isGamePaused)
        return;
    if (time().timeScale <= 0 || state::stuntCourseOver) return;
    // Parked at a bay (held kinematic while the passengers board) the bus is not the player's.
    if (auto* rb = v->getComponent<engine::Rigidbody>(); rb && rb->isKinematic) return;
    doRouteReset_ = true;
}

void VehicleStandardInput::ResetRequested() {
    // The stunt courses' reset is the HUD's button, righting the bus where it lies (and taken
    // away during a jump); their ramps are no route to go back along.
    if (stuntCourse_) {
        if (auto* b = engine::findUsableButton(world(), "VehicleStandardInput.ResetCar")) {
            b->pointerDown();
            b->pointerUp();
            b->click();
        }
        return;
    }
    ResetToRoute();
}

void VehicleStandardInput::start() {
    MyRaceInput = 0;
    MySteerInput = 0;
    myhandbrakeinput = 0;
    recovery_.load(world());
    stuntCourse_ = world().findWithTag("stuntfinalposition") != nullptr;  // a course's finish zone
}

void VehicleStandardInput::onEnable() {
    if (!target) target = engine::refTo(getComponent<engine::VehicleController>());
}

void VehicleStandardInput::update() {
    if (!target) return;
    applyDrivingInput(readDrivingInput(world()));
    escapeKey();
}

void VehicleStandardInput::applyDrivingInput(const DrivingInput& in) {
    // Each value is written only when it changes, so a finger on the on-screen pedal or wheel
    // (and the autopilot) keeps control while the keys are idle, and a gate that closes (the
    // pedals hidden) lets go of what the keys held.
    if (in.race != desktop_.race) SetRaceInput(in.race);
    // Keys and pad buttons are on or off: their steer eases in and out (easeKeySteer); a stick's
    // is taken as it stands.
    const float keys = in.steerKeys ? in.steer : 0.f;
    float steer = easeKeySteer(keys);
    if (keys == 0 && steer == 0 && !in.steerKeys) steer = in.steer;
    if (steer != desktopSteer_) SetSteerInput(steer);
    desktopSteer_ = steer;
    if (in.handbrake != desktop_.handbrake) myhandbrakeinput = in.handbrake;

    // Shortcuts press the HUD's own buttons, so they do exactly what a tap does.
    auto click = [&](std::string_view op) {
        if (auto* b = engine::findUsableButton(world(), op)) {
            b->pointerDown();
            b->pointerUp();
            b->click();
        }
    };
    if (in.camera) click("CameraViewButton.CameraButtonClicked");
    // Return: whatever the reset button does. R and the pad's Back: back on the route (a stunt
    // course's reset button where it has one).
    if (in.reset) click("VehicleStandardInput.ResetCar");
    if (in.recover) ResetRequested();
    if (in.nitro && !desktop_.nitro)
        if (auto* b = engine::findUsableButton(world(), "GameplayScript.NitroButtonClickedDown", true)) {
            b->pointerDown();
            nitroButton_ = level::refTo(b);
        }
    if (!in.nitro)
        if (auto* b = nitroButton_.get()) {
            b->pointerUp();
            nitroButton_ = {};
        }
    desktop_ = in;
}

void VehicleStandardInput::escapeKey() {
    // Esc steps back one layer: a dialog's cancel button took it already (the UI's focus runs
    // first); otherwise out of the settings panel, out of the pause menu, or into it.
    if (!world().input().getKeyDown(engine::Key::Escape)) return;
    auto click = [&](std::string_view op) {
        if (auto* b = engine::findUsableButton(world(), op)) {
            b->pointerDown();
            b->pointerUp();
            b->click();
            return true;
        }
        return false;
    };
    if (!click("SettingsScript.CloseSettings") && !click("PauseMenuScript.ResumeButtonClicked") &&
        !click("GameplayScript.pausebuttonclicked"))
        // The pause menu presses the HUD's pause button itself, or pauses without it on foot.
        if (auto* pm = world().findObjectOfType<PauseMenuScript>()) pm->PauseRunningLevel();
}

float VehicleStandardInput::easeKeySteer(float held) {
    const float dt = time().deltaTime;
    if (held == 0 && keySteer_ == 0) return 0;
    auto toward = [&](float goal, float rate) {
        float step = rate * dt;
        keySteer_ = std::abs(goal - keySteer_) <= step ? goal : keySteer_ + (goal > keySteer_ ? step : -step);
    };
    if (held == 0 || held * keySteer_ < 0) {
        toward(0, keySteerReturnRate);  // released, or the other key: back through the centre first
    } else {
        auto* v = target.get();
        float k = std::clamp((v ? std::abs(v->speed()) : 0.f) / std::max(keySteerFastSpeed, 0.1f), 0.f, 1.f);
        toward(held, keySteerRateSlow + (keySteerRateFast - keySteerRateSlow) * k);
    }
    return keySteer_;
}

void VehicleStandardInput::fixedUpdate() {
    auto* v = target.get();
    if (!v) return;
    auto* rb = v->getComponent<engine::Rigidbody>();
    if (v->isOn() && !(rb && rb->isKinematic)) recovery_.track(v->transform().position());
    // No desktop editor here: the on-screen values are the only source. A replay records them
    // here, as the bus takes them, or puts the recorded ones in their place.
    engine::DriveInput in{MyRaceInput, MySteerInput, myhandbrakeinput, m_doReset, doRouteReset_};
    if (auto* replay = world().services.replay) replay->drive(in);
    m_doReset = in.reset;
    doRouteReset_ = in.recover;
    float steer = std::clamp(in.steer, -1.f, 1.f);
    float forward = std::clamp(in.race, 0.f, 1.f);
    float reverse = std::clamp(-in.race, 0.f, 1.f);
    float handbrake = in.handbrake;
    if (state::stuntCourseOver) {  // the stunt course is finished: hold the bus
        steer = -1;
        handbrake = 1;
    }
    float throttle = 0, brake = 0;
    if (continuousForwardAndReverse) {
        float speed = v->speed();
        if (speed > 0.1f) {
            throttle = forward;
            brake = reverse;
        } else if (reverse > 0.1f) {
            throttle = -reverse;
        } else if (forward <= 0.1f) {
            // released: coast
        } else if (speed >= -0.1f) {
            throttle = forward;
        } else {
            brake = forward;  // rolling backwards while forward is pressed
        }
    } else if (world().input().getKey(engine::Key::Control)) {
        throttle = -reverse;
    } else {
        throttle = forward;
        brake = reverse;
    }
    v->steerInput = steer;
    v->throttleInput = throttle;
    v->brakeInput = brake;
    v->handbrakeInput = handbrake;
    if (m_doReset) {
        v->ResetVehicle();
        m_doReset = false;
    }
    if (doRouteReset_) {
        doRouteReset_ = false;
        if (recovery_.place(world(), *v))
            engine::Log::write("[engine] bus back on the route at " +
                               std::to_string(int(recovery_.progress())) + " m");
    }
}

void VehicleStandardInput::Reflect(engine::TypeBuilder<VehicleStandardInput>& t) {
    t.field("target", &VehicleStandardInput::target)
        .field("continuousForwardAndReverse", &VehicleStandardInput::continuousForwardAndReverse)
        .field("steerAxis", &VehicleStandardInput::steerAxis)
        .field("throttleAndBrakeAxis", &VehicleStandardInput::throttleAndBrakeAxis)
        .field("resetVehicleKey", &VehicleStandardInput::resetVehicleKey)
        .field("MyRaceInput", &VehicleStandardInput::MyRaceInput)
        .field("MySteerInput", &VehicleStandardInput::MySteerInput)
        .field("myhandbrakeinput", &VehicleStandardInput::myhandbrakeinput)
        .field("m_doReset", &VehicleStandardInput::m_doReset)
        .field("keySteerRateSlow", &VehicleStandardInput::keySteerRateSlow)
        .field("keySteerRateFast", &VehicleStandardInput::keySteerRateFast)
        .field("keySteerFastSpeed", &VehicleStandardInput::keySteerFastSpeed)
        .field("keySteerReturnRate", &VehicleStandardInput::keySteerReturnRate)
        .op("SetRaceInput", &VehicleStandardInput::SetRaceInputButton)
        .op("SetSteerInput", &VehicleStandardInput::SetSteerInputButton)
        .op("ResetCar", &VehicleStandardInput::ResetCar)
        .op("ResetToRoute", &VehicleStandardInput::ResetToRoute);
}

}  // namespace game
