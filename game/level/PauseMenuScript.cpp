/*
 * Opens and closes the pause menu by pairing the static isGamePaused flag with a time scale of 0
 * or 1. A pause comes from the button handler or from PauseRunningLevel, which update calls on
 * focus loss; resume, restart and home each undo the flag, the time scale and the volume. The two
 * option handlers swap the steering controls and store the choice.
 */
#include "game/level/PauseMenuScript.hpp"

#include "engine/core/log.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

void PauseMenuScript::start() {
    // The log line shows the stored value as read with the store's own default (0), not the scheme.
    engine::Log::write(std::to_string(readPref(world(), keys::Controls, 0)));
    // The flag is static, so it outlives the scene object and has to be cleared for each new
    // level.
    isGamePaused = false;
    int scheme = readPref(world(), keys::Controls);
    // A stored value other than 1 or 2 leaves both ticks as the scene set them.
    if (scheme == 2) {
        setActive(steeringTick, false);
        setActive(buttonsTick, true);
    } else if (scheme == 1) {
        setActive(steeringTick, true);
        setActive(buttonsTick, false);
    }
}

void PauseMenuScript::update() {
    if (world().input().focusLost()) PauseRunningLevel();
}

bool PauseMenuScript::PauseRunningLevel() {
    // Keeps a second focus loss from pressing the button again while the menu is open.
    if (isGamePaused) return false;
    // Through the HUD's own pause button, so only a running level pauses (not its dialogs), and
    // it pauses exactly as a tap would: time stopped, sound off, dialog shown. Only the player
    // resumes.
    if (auto* b = engine::findUsableButton(world(), "PauseMenuScript.PauseButtonClicked")) {
        // Down, up, then click mirrors a full tap, so handlers bound to any of the three phases
        // run.
        b->pointerDown();
        b->pointerUp();
        b->click();
        return true;
    }
    // The driver on foot: the HUD, pause button included, is hidden while the clock runs.
    auto* gp = world().findObjectOfType<GameplayScript>();
    // A time scale of 0 means something else has already stopped the level, so it is left alone.
    if (!gp || !GameplayScript::isGameStarted || GameplayScript::isGameComplete || time().timeScale == 0)
        return false;
    // Tested before anything changes: stopping time without a dialog to show would leave the
    // player no menu to resume from.
    if (!PauseDialog.get()) return false;
    gp->pausebuttonclicked();
    PauseButtonClicked();
    return true;
}

void PauseMenuScript::ShowPauseDailog() {
    setActive(PauseDialog, true);
    time().timeScale = 0;
}

void PauseMenuScript::HidePauseDialog() {
    setActive(PauseDialog, false);
    time().timeScale = 1;
}

void PauseMenuScript::PauseButtonClicked() {
    playClick(world());
    isGamePaused = true;
    ShowPauseDailog();
}

void PauseMenuScript::ResumeButtonClicked() {
    playClick(world());
    if (auto* c = world().findObjectOfType<GameplayScript>()) {
        c->ShowGameButtons();
        c->ResumeMissionControls();
    }
    // Follows ShowGameButtons so the meter stays hidden after a resume, as it does after the
    // objective dialog's OK.
    if (auto* meter = find("Meter")) meter->setActive(false);
    setVolume(world(), 1);
    isGamePaused = false;
    HidePauseDialog();
    // In mode 1 the time bar is hidden again, last of all, so no earlier step can bring it back.
    if (readPref(world(), keys::SelectedMode) == 1)
        if (auto* bar = find("timebar")) bar->setActive(false);
}

void PauseMenuScript::RestartButtonClicked() {
    playClick(world());
    setVolume(world(), 1);
    showInterstitial(world());
    isGamePaused = false;
    // ShowPauseDailog set this to 0; it goes back to 1 before the scene is replaced, as
    // HidePauseDialog is not called on this path.
    time().timeScale = 1;
    world().reloadActiveScene();
}

void PauseMenuScript::HomeButtonClicked() {
    playClick(world());
    setVolume(world(), 1);
    showInterstitial(world());
    isGamePaused = false;
    time().timeScale = 1;
    world().loadScene("MainMenu");
}

void PauseMenuScript::ButtonsOptionClicked() {
    playClick(world());
    setActive(steeringTick, false);
    setActive(buttonsTick, true);
    // The wheel and the two buttons exclude each other, so the unchosen control is hidden at once,
    // without waiting for a scene load to read the stored scheme.
    setActive(Steering, false);
    setActive(LeftButton, true);
    setActive(RightButton, true);
    writePref(world(), keys::Controls, 2);
}

void PauseMenuScript::SteeringOptionClicked() {
    playClick(world());
    setActive(steeringTick, true);
    setActive(buttonsTick, false);
    setActive(Steering, true);
    setActive(LeftButton, false);
    setActive(RightButton, false);
    writePref(world(), keys::Controls, 1);
}

void PauseMenuScript::Reflect(engine::TypeBuilder<PauseMenuScript>& t) {
    t.field("PauseDialog", &PauseMenuScript::PauseDialog)
        .field("buttonsTick", &PauseMenuScript::buttonsTick)
        .field("steeringTick", &PauseMenuScript::steeringTick)
        .field("LeftButton", &PauseMenuScript::LeftButton)
        .field("RightButton", &PauseMenuScript::RightButton)
        .field("Steering", &PauseMenuScript::Steering)
        .staticField("isGamePaused", &PauseMenuScript::isGamePaused)
        .op("PauseButtonClicked", &PauseMenuScript::PauseButtonClicked)
        .op("ResumeButtonClicked", &PauseMenuScript::ResumeButtonClicked)
        .op("RestartButtonClicked", &PauseMenuScript::RestartButtonClicked)
        .op("HomeButtonClicked", &PauseMenuScript::HomeButtonClicked)
        .op("ButtonsOptionClicked", &PauseMenuScript::ButtonsOptionClicked)
        .op("SteeringOptionClicked", &PauseMenuScript::SteeringOptionClicked)
        .op("ShowPauseDailog", &PauseMenuScript::ShowPauseDailog)
        .op("HidePauseDialog", &PauseMenuScript::HidePauseDialog);
}

}  // namespace game
