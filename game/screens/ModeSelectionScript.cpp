/*
 * Stores the mode for the two play choices and hands every exit to leave, which starts the overlay
 * and a timed scene load.
 */
#include "game/screens/ModeSelectionScript.hpp"

#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void ModeSelectionScript::cityStuntMode() {
    playClick(world());
    writePref(world(), keys::SelectedMode, keys::kCityStuntMode);
    // Half a second takes the bar to about 50 % at the default speed, so the scene load begins
    // before it fills.
    leave(0.5f, "BusSelection");
}

void ModeSelectionScript::StuntMode() {
    playClick(world());
    writePref(world(), keys::SelectedMode, keys::kStuntMode);
    leave(0.5f, "LevelSelection");
}

void ModeSelectionScript::backbuttonclicked() {
    playClick(world());
    leave(3.f, "MainMenu");
}

void ModeSelectionScript::leave(float seconds, std::string scene) {
    game::setActive(Loading, true);
    check = true;
    StartCoroutine(LoadAfter(seconds, std::move(scene)));
}

// The scene name is taken by value so that it lives in the coroutine frame across the wait.
engine::Co ModeSelectionScript::LoadAfter(float seconds, std::string scene) {
    co_await engine::WaitSeconds{seconds};
    world().loadSceneAsync(scene);
}

void ModeSelectionScript::Reflect(engine::TypeBuilder<ModeSelectionScript>& t) {
    reflectLoading(t);
    t.op("cityStuntMode", &ModeSelectionScript::cityStuntMode)
        .op("StuntMode", &ModeSelectionScript::StuntMode)
        .op("backbuttonclicked", &ModeSelectionScript::backbuttonclicked);
}

}  // namespace game
