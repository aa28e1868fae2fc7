/*
 * Runs a level from its start to the win or fail dialog, with the countdown, the driving buttons,
 * the captions and the pause in between. start clears the static flags, and update runs the clock
 * while isGameStarted is set. A level ends in ShowGameOver or ShowGameComplete, called directly or
 * delayed through Invoke, and both set isGameComplete. pausebuttonclicked records what was
 * showing, and ResumeMissionControls uses that record up, so it has to run after the driving
 * buttons are shown again.
 */
#include "game/level/GameplayScript.hpp"

#include "engine/core/log.hpp"
#include "game/level/LevelCompletion.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/level/VehicleNitro.hpp"
#include "game/reward/InformationController.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

using namespace game::level;

namespace {

/// Credits reward points for a completed level; nothing is sent while signed out.
void creditRewardPoints(engine::World& w, int points) { InformationController::RewardPoint(w, points); }

}  // namespace

// 125.7 seconds becomes "2 : 05". A clock just below zero, such as -0.01, truncates to 0 and reads
// "0 : 00" without a minus sign.
std::string GameplayScript::ToMinuteSeconds(float seconds) {
    int n = int(seconds);  // truncates towards zero
    int minutes = n / 60;
    int secs = n - 60 * minutes;
    return std::to_string(minutes) + (secs > 9 ? " : " : " : 0") + std::to_string(secs);
}

void GameplayScript::awake() {
    instance = ref<GameplayScript>();
    if (auto* ads = world().services.ads) {
        ads->hideBanner();
        ads->showInterstitial();
    }
}

void GameplayScript::start() {
    // A pause sets the scale to 0; starting from 1 keeps a level from opening frozen.
    time().timeScale = 1;
    // Mode 2 hides the nitro button; mode 1 shows it and hides the bar. With other values both
    // stay as the scene has them.
    int mode = readPref(world(), keys::SelectedMode);
    if (mode == 2) {
        setActive(nitrobutton, false);
    } else if (mode == 1) {
        setActive(nitrobutton, true);
        if (auto* bar = find("nitrobar")) bar->setActive(false);
    }
    // The flags are static and outlive this object, so a level begun after a finished one would
    // otherwise start out as complete.
    isGameStarted = false;
    isGameComplete = false;
    HideGameButtons();
    // LevelTime keeps the full allowance, since ShowGameComplete subtracts the clock from it to
    // get the time used.
    currentTime = LevelTime;
}

// With check off the clock stands still and the level cannot time out.
void GameplayScript::update() {
    if (!check || !isGameStarted) return;
    // The value before this frame's step decides, so time runs out one frame after the clock
    // crosses zero: 0.01 less a step of 0.016 shows "0 : 00", and the next update fails the level.
    float t = currentTime;
    if (t > 0 && !PauseMenuScript::isGamePaused) {
        currentTime = t - time().deltaTime;
        if (auto* label = TimeText.get()) label->text = ToMinuteSeconds(currentTime);
        return;
    }
    // The clock stays at or below zero afterwards; isGameComplete keeps the dialog from being
    // opened again each frame.
    if (!isGameComplete && t <= 0 && !PauseMenuScript::isGamePaused) ShowGameOver();
}

bool GameplayScript::CaptionsShown() const {
    if (!isGameStarted || isGameComplete || PauseMenuScript::isGamePaused) return false;
    // One dialog visible in the hierarchy is enough to hide the captions; empty references are
    // skipped.
    for (auto& d : Dialogs)
        if (auto* g = d.get(); g && g->activeInHierarchy()) return false;
    return true;
}

void GameplayScript::lateUpdate() {
    // After every mission's update, so a caption a mission switched on this frame is judged too.
    const bool shown = CaptionsShown();
    // The text component is switched rather than its object, so the active state a mission gave
    // the caption survives.
    for (auto& c : Captions)
        if (auto* g = c.get())
            if (auto* label = g->getComponent<engine::Text>(); label && label->enabled() != shown)
                label->setEnabled(shown);
}

void GameplayScript::HideGameButtons() {
    for (auto& b : GameButtons) setActive(b, false);
}

void GameplayScript::ShowGameButtons() {
    for (auto& b : GameButtons)
        if (auto* g = b.get()) {
            g->setActive(true);
            // "Add" is switched off again here, but the control scheme below goes by position and
            // has the last word on the first three entries.
            if (g->name == "Add") g->setActive(false);
        }
    int scheme = readPref(world(), keys::Controls);
    // The scheme relies on the order of GameButtons: 1 keeps entry 2 and hides 0 and 1, 2 does the
    // reverse, and another value leaves them as set above. The size check lets a level list fewer
    // buttons.
    auto item = [&](size_t i, bool on) {
        if (i < GameButtons.size()) setActive(GameButtons[i], on);
    };
    if (scheme == 1) {
        item(2, true);
        item(0, false);
        item(1, false);
    } else if (scheme == 2) {
        item(0, true);
        item(1, true);
        item(2, false);
    }
}

void GameplayScript::HideMissionControls() {
    for (auto& c : MissionControls) setActive(c, false);
    // The nitro button lives outside the driving buttons (a pickup or the mode shows it).
    setActive(nitrobutton, false);
}

// Brings back just the controls that were on at the pause. Both records are cleared, so a second
// call changes nothing.
void GameplayScript::ResumeMissionControls() {
    for (auto& c : onAtPause_) setActive(c, true);
    onAtPause_.clear();
    // Paused on foot: the resume showed the driving buttons again; the walker still has no bus.
    if (hudOffAtPause_) HideGameButtons();
    hudOffAtPause_ = false;
}

void GameplayScript::ShowGameOver() {
    isGameComplete = true;
    HideGameButtons();
    HideMissionControls();
    // Dropping the record keeps a later resume from putting mission controls over the end dialog.
    onAtPause_.clear();
    setActive(GameFailDialog, true);
    stopSound(world(), "GPSound");
    playSound(world(), "LevelFailsound");
}

void GameplayScript::ShowGameComplete() {
    setActive(completeText, false);
    std::int32_t T = readPref(world(), keys::totalLevels);
    std::int32_t L = readPref(world(), keys::CurrentLevel);
    // Widened to 64 bits before multiplying, so a large stored level does not overflow. Level 7
    // pays 2100.
    std::int64_t reward = 300 * std::int64_t(L);
    if (auto* label = RewardText.get()) label->text = std::to_string(reward);
    addCash(world(), reward);
    // The count moves on only when the level played equals it: with 7 stored, finishing level 7
    // writes 8, while replaying level 3 leaves 7.
    if (L == T) writePref(world(), keys::totalLevels, saturatingAdd(T, 1));
    creditRewardPoints(world(), 30 * L);
    // The clock ran from the objective's OK; what it used is the run's time.
    for (auto* l : world().findObjectsOfType<LevelCompletionListener>(true))
        l->levelCompleted(world(), L, LevelTime - currentTime);
    isGameComplete = true;
    HideGameButtons();
    HideMissionControls();
    onAtPause_.clear();
    setActive(GameCompleteDialog, true);
    stopSound(world(), "GPSound");
    playSound(world(), "LevelCompleteSound");
}

// Invoke is given the method by name, so the string has to follow a rename.
void GameplayScript::ShowAdGameComplete() { Invoke("ShowGameComplete", 1.5f); }

void GameplayScript::ShowAdGamefail() { Invoke("ShowGameOver", 1.5f); }

void GameplayScript::pausebuttonclicked() {
    playClick(world());
    setVolume(world(), 0);
    // The record must be taken before the controls are hidden below, or it would come out empty.
    onAtPause_.clear();
    for (auto& c : MissionControls)
        if (auto* g = c.get(); g && g->activeSelf()) onAtPause_.push_back(c);
    // Starts as true if there are buttons at all, and one that is still on turns it false. An
    // empty list gives false, as there is nothing to hide again.
    hudOffAtPause_ = !GameButtons.empty();
    for (auto& b : GameButtons)
        if (auto* g = b.get(); g && g->activeSelf()) hudOffAtPause_ = false;
    HideGameButtons();
    // The mission's canvas is drawn over the level's, so its controls would stand over the pause
    // dialog and take its taps: they step aside until the resume. The nitro button and the gauge
    // are the level canvas's, under the dialog's cover, and stay as they are.
    for (auto& c : MissionControls) setActive(c, false);
    // ResumeMissionControls restores neither the time scale nor the volume, so the code that
    // resumes has to raise both.
    time().timeScale = 0;
    setActive(pausedialouge, true);
}

// The vehicle is looked up at each press and may be absent; the sound plays regardless.
void GameplayScript::NitroButtonClickedDown() {
    if (auto* n = world().findObjectOfType<VehicleNitro>()) n->NitroButtonClickedDown1();
    if (auto* s = nitrobuttonsound.get()) s->Play();
}

void GameplayScript::NitroButtonClickedUp() {
    if (auto* n = world().findObjectOfType<VehicleNitro>()) n->NitroButtonClickedUp1();
    if (auto* s = nitrobuttonsound.get()) s->Stop();
}

// liveControls looks for "GameplayScript.NitroButtonClickedDown" in button bindings, so that
// operation's name has to change in both places.
void GameplayScript::Reflect(engine::TypeBuilder<GameplayScript>& t) {
    t.field("GameButtons", &GameplayScript::GameButtons)
        .field("TimeText", &GameplayScript::TimeText)
        .field("LevelTime", &GameplayScript::LevelTime)
        .field("currentTime", &GameplayScript::currentTime)
        .field("GameCompleteDialog", &GameplayScript::GameCompleteDialog)
        .field("GameFailDialog", &GameplayScript::GameFailDialog)
        .field("RewardText", &GameplayScript::RewardText)
        .field("completeText", &GameplayScript::completeText)
        .field("pausedialouge", &GameplayScript::pausedialouge)
        .field("nitrobutton", &GameplayScript::nitrobutton)
        .field("check", &GameplayScript::check)
        .field("nitrobuttonsound", &GameplayScript::nitrobuttonsound)
        .staticField("isGameStarted", &GameplayScript::isGameStarted)
        .staticField("isGameComplete", &GameplayScript::isGameComplete)
        .field("resetbutton", &GameplayScript::resetbutton)
        .field("MissionControls", &GameplayScript::MissionControls)
        .field("Captions", &GameplayScript::Captions)
        .field("Dialogs", &GameplayScript::Dialogs)
        .op("HideGameButtons", &GameplayScript::HideGameButtons)
        .op("ShowGameButtons", &GameplayScript::ShowGameButtons)
        .op("ShowGameComplete", &GameplayScript::ShowGameComplete)
        .op("ShowGameOver", &GameplayScript::ShowGameOver)
        .op("ShowAdGameComplete", &GameplayScript::ShowAdGameComplete)
        .op("ShowAdGamefail", &GameplayScript::ShowAdGamefail)
        .op("pausebuttonclicked", &GameplayScript::pausebuttonclicked)
        .op("NitroButtonClickedDown", &GameplayScript::NitroButtonClickedDown)
        .op("NitroButtonClickedUp", &GameplayScript::NitroButtonClickedUp);
}

}  // namespace game
