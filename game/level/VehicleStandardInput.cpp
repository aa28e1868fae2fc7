#include "game/level/VehicleStandardInput.hpp"

#include <algorithm>

#include "engine/core/replay.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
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
    // A Return that pressed a focused menu button was taken by the UI before this runs.
    if (resetVehicleKey == 13 && world().input().getKeyDown(engine::Key::Return)) m_doReset = true;
    desktopControls();
}

void VehicleStandardInput::desktopControls() {
    using engine::Key;
    const engine::Input& in = world().input();
    auto held = [&](Key a, Key b) { return in.getKey(a) || in.getKey(b); };
    // Keys win over the pad; each value is written only when it changes, so a finger on the
    // on-screen pedal or wheel (and the autopilot) keeps control while the keys are idle.
    float race = float(held(Key::Up, Key::W)) - float(held(Key::Down, Key::S));
    if (race == 0) race = in.axis(engine::Axis::Throttle) - in.axis(engine::Axis::Brake);
    float steer = float(held(Key::Right, Key::D)) - float(held(Key::Left, Key::A));
    if (steer == 0) steer = in.axis(engine::Axis::Steer);
    const float sensitivity = std::clamp(readPref(world(), keys::SteeringSensitivity), 0.25f, 2.f);
    steer = std::clamp(steer * sensitivity, -1.f, 1.f);
    const float handbrake = in.getKey(Key::Space) ? 1.f : 0.f;
    if (race != desktopRace_) SetRaceInput(race);
    if (steer != desktopSteer_) SetSteerInput(steer);
    if (handbrake != desktopHandbrake_) myhandbrakeinput = handbrake;
    desktopRace_ = race;
    desktopSteer_ = steer;
    desktopHandbrake_ = handbrake;

    // Shortcuts press the HUD's own buttons, so they work exactly when the button is on screen.
    auto click = [&](std::string_view op) {
        if (auto* b = engine::findUsableButton(world(), op)) {
            b->pointerDown();
            b->pointerUp();
            b->click();
            return true;
        }
        return false;
    };
    // Esc steps back one layer: out of the settings panel, out of the pause menu, or into it.
    if (in.getKeyDown(Key::Escape))
        if (!click("SettingsScript.CloseSettings") && !click("PauseMenuScript.ResumeButtonClicked") &&
            !click("GameplayScript.pausebuttonclicked"))
            // The pause menu presses the HUD's pause button itself, or pauses without it on foot.
            if (auto* pm = world().findObjectOfType<PauseMenuScript>()) pm->PauseRunningLevel();
    if (in.getKeyDown(Key::C)) click("CameraViewButton.CameraButtonClicked");
    if (in.getKeyDown(Key::R)) click("VehicleStandardInput.ResetCar");
    if (in.getKeyDown(Key::N))
        if (auto* b = engine::findUsableButton(world(), "GameplayScript.NitroButtonClickedDown", true)) {
            b->pointerDown();
            nitroButton_ = level::refTo(b);
        }
    if (!in.getKey(Key::N))
        if (auto* b = nitroButton_.get()) {
            b->pointerUp();
            nitroButton_ = {};
        }
}

void VehicleStandardInput::fixedUpdate() {
    auto* v = target.get();
    if (!v) return;
    // No desktop editor here: the on-screen values are the only source. A replay records them
    // here, as the bus takes them, or puts the recorded ones in their place.
    engine::DriveInput in{MyRaceInput, MySteerInput, myhandbrakeinput, m_doReset};
    if (auto* replay = world().services.replay) replay->drive(in);
    m_doReset = in.reset;
    float steer = std::clamp(in.steer, -1.f, 1.f);
    float forward = std::clamp(in.race, 0.f, 1.f);
    float reverse = std::clamp(-in.race, 0.f, 1.f);
    float handbrake = in.handbrake;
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
