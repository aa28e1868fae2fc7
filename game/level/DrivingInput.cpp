/*
 * Gathers what keys and pad ask for in one frame and passes on just the parts whose on-screen
 * control is live. readDrivingInput first builds the raw request, then masks it with the flags
 * liveControls collects from the scene, which stay false unless levelRunning holds. Nothing is
 * kept between calls.
 */
#include "game/level/DrivingInput.hpp"

#include <algorithm>

#include "engine/ui/ui_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/level/SteeringWheel.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

// The time scale is tested besides the flags, so a level frozen by other means also counts as not
// running.
bool levelRunning(engine::World& w) {
    return GameplayScript::isGameStarted && !GameplayScript::isGameComplete &&
           !PauseMenuScript::isGamePaused && w.time().timeScale > 0;
}

LiveControls liveControls(engine::World& w) {
    LiveControls live;
    if (!levelRunning(w)) return live;
    // One walk over the scene finds every usable HUD button by what it is bound to.
    w.visit([&](engine::GameObject& g) {
        if (!g.activeInHierarchy()) return;
        // The wheel is looked for before the button test, because that test leaves early for an
        // object without a usable button.
        if (auto* wheel = g.getComponent<SteeringWheel>(); wheel && wheel->isActiveAndEnabled())
            live.steering = true;
        auto* b = g.getComponent<engine::Button>();
        if (!b || !b->usable()) return;
        for (auto& bd : b->onDown) {
            // The strings must match the operations bound in the scene; after a rename the flag
            // stays false and the matching keys do nothing.
            if (bd.matches("VehicleStandardInput.SetRaceInput", nullptr)) live.pedals = true;
            if (bd.matches("VehicleStandardInput.SetSteerInput", nullptr)) live.steering = true;
            if (bd.matches("GameplayScript.NitroButtonClickedDown", nullptr)) live.nitro = true;
        }
        for (auto& bd : b->onClick) {
            if (bd.matches("VehicleStandardInput.ResetCar", nullptr)) live.reset = true;
            if (bd.matches("CameraViewButton.CameraButtonClicked", nullptr)) live.camera = true;
        }
    });
    return live;
}

DrivingInput readDrivingInput(engine::World& w) {
    using engine::Key;
    const engine::Input& in = w.input();
    auto held = [&](Key a, Key b) { return in.getKey(a) || in.getKey(b); };
    // Keys win over the pad.
    float race = float(held(Key::Up, Key::W)) - float(held(Key::Down, Key::S));
    // Opposite keys cancel to 0, which hands over to the pad just as no key does. Throttle 0.8
    // with brake 0.3 gives 0.5.
    if (race == 0) race = in.axis(engine::Axis::Throttle) - in.axis(engine::Axis::Brake);
    float steer = float(held(Key::Right, Key::D)) - float(held(Key::Left, Key::A));
    const bool steerKeys = steer != 0;
    if (steer == 0) steer = in.axis(engine::Axis::Steer);
    DrivingInput asked;
    asked.steerKeys = steerKeys;
    asked.race = std::clamp(race, -1.f, 1.f);
    asked.steer = steer;
    asked.handbrake = in.getKey(Key::Space) ? 1.f : 0.f;
    asked.nitro = in.getKey(Key::N);
    asked.reset = in.getKeyDown(Key::Return);
    asked.recover = in.getKeyDown(Key::R);
    asked.camera = in.getKeyDown(Key::C);
    if (asked == DrivingInput{}) return asked;  // nothing asked: no need to look at the HUD

    const LiveControls live = liveControls(w);
    DrivingInput out;
    if (live.pedals) {
        out.race = asked.race;
        out.handbrake = asked.handbrake;
    }
    if (live.steering) {
        // A stored 0 counts as 0.25, so steering never goes dead. At 2, a half-pushed stick
        // already gives full lock.
        const float sensitivity = std::clamp(readPref(w, keys::SteeringSensitivity), 0.25f, 2.f);
        out.steer = std::clamp(asked.steer * sensitivity, -1.f, 1.f);
        out.steerKeys = asked.steerKeys;
    }
    out.nitro = live.nitro && asked.nitro;
    out.reset = live.reset && asked.reset;
    // Recovery has no flag of its own, so either control being live lets it through.
    out.recover = (live.reset || live.pedals) && asked.recover;
    out.camera = live.camera && asked.camera;
    return out;
}

}  // namespace game
