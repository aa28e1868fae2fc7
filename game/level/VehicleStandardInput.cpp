#include "game/level/VehicleStandardInput.hpp"

#include <algorithm>

#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/DrivingInput.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/missions/StuntFinalPosition.hpp"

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

void VehicleStandardInput::start() {
    MyRaceInput = 0;
    MySteerInput = 0;
    myhandbrakeinput = 0;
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
    if (in.steer != desktop_.steer) SetSteerInput(in.steer);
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
    // The bus-reset shortcut (R, Return, the pad's Back): whatever the reset button does.
    if (in.reset) click("VehicleStandardInput.ResetCar");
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

void VehicleStandardInput::fixedUpdate() {
    auto* v = target.get();
    if (!v) return;
    // No desktop editor here: the on-screen values are the only source.
    float steer = std::clamp(MySteerInput, -1.f, 1.f);
    float forward = std::clamp(MyRaceInput, 0.f, 1.f);
    float reverse = std::clamp(-MyRaceInput, 0.f, 1.f);
    float handbrake = myhandbrakeinput;
    if (StuntFinalPosition::isOver) {  // the stunt course is finished: hold the bus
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
        .op("SetRaceInput", &VehicleStandardInput::SetRaceInputButton)
        .op("SetSteerInput", &VehicleStandardInput::SetSteerInputButton)
        .op("ResetCar", &VehicleStandardInput::ResetCar);
}

}  // namespace game
