// The level's lifecycle as a player meets it: objective, countdown, pause, results.
#include "engine/audio/audio_source.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "tests/game/level/level_test_support.hpp"

using game::GameplayScript;
using game::PauseMenuScript;
using testing_support::LevelWorld;

namespace {

// The controls that the objective, pause and result dialogs hide together. SteeringWheel is listed
// although it stays hidden under the button scheme, so checks for a shown HUD must except it.
// NitroButton is left out because it follows the mode and the pickups.
const char* kHud[] = {"LeftButton",  "RightButton",  "SteeringWheel", "RacePedal",    "BrakePedal",
                      "PauseButton", "CameraButton", "ResetButton",   "RestartButton"};

float volume(LevelWorld& l) { return l.world.system<engine::AudioSystem>()->volume; }

/// Level1 loaded and its objective confirmed.
void startLevel(LevelWorld& l, int mode = 2) {
    // The mode has to be stored before the load, since the nitro button and gauge already depend
    // on it in the scene's first frame.
    l.prefs->setInt("SelectedMode", mode);
    l.load("Level1");
    l.run(0.5f);
    l.click("ObjectiveDialogScript.OkButtonClicked");
}

}  // namespace

TEST(LevelFlow, HudHiddenAndClockStoppedUntilObjectiveOk) {
    LevelWorld l;
    l.prefs->setInt("SelectedMode", 2);
    l.load("Level1");
    // Two seconds of frames would take the clock from 90 to 88 if it ran; it must still equal
    // LevelTime.
    l.run(2);
    for (auto* name : kHud) EXPECT_FALSE(l.visible(name)) << name;
    auto& gp = l.instance<GameplayScript>();
    EXPECT_FLOAT_EQ(gp.currentTime, gp.LevelTime);
    EXPECT_TRUE(l.visible("ObjectiveDialog"));

    l.click("ObjectiveDialogScript.OkButtonClicked");
    // "Controls" absent: the buttons, not the wheel; the nitro button waits for a pickup.
    for (auto* name : kHud) EXPECT_EQ(l.visible(name), std::string(name) != "SteeringWheel") << name;
    EXPECT_FALSE(l.visible("NitroButton"));
    EXPECT_FALSE(l.visible("ObjectiveDialog"));
    EXPECT_FALSE(l.visible("Meter"));
    EXPECT_TRUE(gp.check);
    EXPECT_TRUE(GameplayScript::isGameStarted);
}

TEST(LevelFlow, TimeFormat) {
    // Seconds are cut, not rounded: 125.7 is 2 minutes and 5.7 s, shown as 05, and 89.98 stays at
    // 1 : 29. Seconds are padded to two digits, minutes are not, and a negative time shows as
    // zero.
    const std::pair<float, const char*> cases[] = {{125.7f, "2 : 05"}, {600, "10 : 00"},   {9.5f, "0 : 09"},
                                                   {-0.5f, "0 : 00"},  {89.98f, "1 : 29"}, {60, "1 : 00"}};
    for (auto& [s, want] : cases) EXPECT_EQ(GameplayScript::ToMinuteSeconds(s), want) << s;
}

TEST(LevelFlow, CountdownFromNinetyFailsOnceOnTheFrameAfterZero) {
    LevelWorld l;
    startLevel(l);
    auto& gp = l.instance<GameplayScript>();
    ASSERT_FLOAT_EQ(gp.LevelTime, 90);
    // One frame takes 90 to about 89.98, which the cut to whole seconds already shows as 1 : 29.
    l.frames(1);
    EXPECT_EQ(l.text("TimeText"), "1 : 29");
    while (gp.currentTime > 0) l.frames(1);
    // The loop ends on the frame that brings the clock to zero or below. The dialog is not up yet;
    // the next frame opens it, and the mark in between leaves only that frame and later ones in
    // the recording.
    EXPECT_FALSE(l.visible("GameFailDialog"));
    l.mark();
    l.frames(1);
    EXPECT_TRUE(l.visible("GameFailDialog"));
    EXPECT_TRUE(GameplayScript::isGameComplete);
    for (auto* name : kHud) EXPECT_FALSE(l.visible(name)) << name;
    // Another second with the clock run out shows that the failure does not repeat: the sounds are
    // still counted once.
    l.run(1);
    EXPECT_EQ(l.count("audio", {{"object", "LevelFailsound"}, {"action", "play"}}), 1);
    EXPECT_EQ(l.count("audio", {{"object", "GPSound"}, {"action", "stop"}}), 1);
}

TEST(LevelFlow, PauseFreezesAndMutesThenResumesInTheChosenScheme) {
    LevelWorld l;
    startLevel(l);
    auto& gp = l.instance<GameplayScript>();
    l.run(1);
    l.click("GameplayScript.pausebuttonclicked");  // the pause button carries both handlers
    EXPECT_TRUE(PauseMenuScript::isGamePaused);
    EXPECT_EQ(l.world.time().timeScale, 0);
    EXPECT_EQ(volume(l), 0);
    EXPECT_TRUE(l.visible("PauseDialog"));
    for (auto* name : kHud) EXPECT_FALSE(l.visible(name)) << name;
    // The frames that follow still pass a full dt, so only the time scale of 0 keeps the clock at
    // this value.
    const float clock = gp.currentTime;
    l.run(2);
    EXPECT_EQ(gp.currentTime, clock);

    // The scheme chosen while paused is stored at once but shows on resume, when the wheel takes
    // the place of the two arrow buttons.
    l.click("PauseMenuScript.SteeringOptionClicked");
    EXPECT_EQ(l.prefs->getInt("Controls"), 1);
    l.click("PauseMenuScript.ResumeButtonClicked");
    EXPECT_EQ(l.world.time().timeScale, 1);
    EXPECT_EQ(volume(l), 1);
    EXPECT_FALSE(PauseMenuScript::isGamePaused);
    EXPECT_TRUE(l.visible("SteeringWheel"));
    EXPECT_FALSE(l.visible("LeftButton"));
    EXPECT_FALSE(l.visible("RightButton"));
    l.frames(2);
    EXPECT_LT(gp.currentTime, clock);
}

TEST(LevelFlow, LeavingFromPauseRestoresTimeAndSound) {
    const std::pair<const char*, const char*> cases[] = {{"PauseMenuScript.RestartButtonClicked", "Level1"},
                                                         {"PauseMenuScript.HomeButtonClicked", "MainMenu"}};
    for (auto& [op, scene] : cases) {
        LevelWorld l;
        startLevel(l);
        l.click("GameplayScript.pausebuttonclicked");
        // Marked after pausing, so the one interstitial counted below comes from the leaving
        // button.
        l.mark();
        l.click(op);
        EXPECT_EQ(l.world.time().timeScale, 1) << op;
        EXPECT_EQ(volume(l), 1) << op;
        EXPECT_FALSE(PauseMenuScript::isGamePaused);
        EXPECT_EQ(l.count("ad", {{"call", "interstitial"}}), 1) << op;
        // Time scale, volume and ad are settled within the click itself, while the scene change is
        // looked for only after a further frame.
        l.frames(1);
        EXPECT_EQ(l.count("scene", {{"name", scene}}), 1) << op;
    }
}

TEST(LevelFlow, CompletionPaysUnlocksAndShowsTheReward) {
    struct Case {
        int level, total, cash;
        int wantCash, wantTotal;
        const char* reward;
    } cases[] = {{4, 4, 1000, 2200, 5, "1200"},
                 {3, 5, 0, 900, 5, "900"},
                 {5, 5, 0, 1500, 6, "1500"},
                 // Cash near the top of the store's 32-bit range stays at the maximum, never wraps.
                 {3, 9, 2'147'483'000, 2'147'483'647, 9, "900"}};
    // The reward is 300 times the level: level 4 pays 1200, so 1000 becomes 2200. Only finishing
    // the highest unlocked level raises totalLevels, so 4 of 4 gives 5 while 3 of 5 stays at 5. In
    // the last case 2147483000 + 900 would pass the 32-bit maximum by 253 and is held there.
    for (auto& c : cases) {
        LevelWorld l;
        l.prefs->setInt("CurrentLevel", c.level);
        l.prefs->setInt("totalLevels", c.total);
        l.prefs->setInt("UserCash", c.cash);
        startLevel(l);
        l.mark();
        l.instance<GameplayScript>().ShowGameComplete();
        EXPECT_EQ(l.prefs->getInt("UserCash"), c.wantCash);
        EXPECT_EQ(l.prefs->getInt("totalLevels"), c.wantTotal);
        EXPECT_EQ(l.text("RewardText"), c.reward);
        EXPECT_TRUE(l.visible("GameCompleteDialog"));
        EXPECT_FALSE(l.visible("completeText"));
        EXPECT_FALSE(l.visible("RacePedal"));
        EXPECT_EQ(l.count("audio", {{"object", "LevelCompleteSound"}, {"action", "play"}}), 1);
        // The label may go on counting behind the dialog; running out then fails nothing.
        l.instance<GameplayScript>().currentTime = 0.01f;
        // The 0.01 s left is less than one frame of 1/60 s, so the clock has run out long before
        // this second ends.
        l.run(1);
        EXPECT_FALSE(l.visible("GameFailDialog"));
    }
}

TEST(LevelFlow, CompletingTwicePaysTwiceButUnlocksOnce) {
    LevelWorld l;
    l.prefs->setInt("CurrentLevel", 2);
    l.prefs->setInt("totalLevels", 2);
    startLevel(l);
    auto& gp = l.instance<GameplayScript>();
    // The first call pays 600 and raises totalLevels from 2 to 3. On the second, level 2 is no
    // longer the highest, so it pays another 600, making 1200, and unlocks nothing.
    gp.ShowGameComplete();
    gp.ShowGameComplete();
    EXPECT_EQ(l.prefs->getInt("UserCash"), 1200);
    EXPECT_EQ(l.prefs->getInt("totalLevels"), 3);
}

TEST(LevelFlow, ResultButtonsNavigate) {
    struct Case {
        int level;
        const char* op;
        const char* scene;
        int storedLevel;
    } cases[] = {{55, "GameCompleteScript.NextButtonClicked", "MainMenu", 56},
                 {1, "GameCompleteScript.NextButtonClicked", "Level2", 2},
                 {56, "GameCompleteScript.NextButtonClicked", "MainMenu", 57},
                 // A stored level with no scene after it (a damaged store) ends in the menu too.
                 {-4, "GameCompleteScript.NextButtonClicked", "MainMenu", -3},
                 {0, "GameCompleteScript.NextButtonClicked", "Level1", 1},
                 {3, "GameCompleteScript.HomeButtonClicked", "MainMenu", 3},
                 {3, "GameFailScript.HomeButtonClicked", "MainMenu", 3},
                 {3, "GameFailScript.RestartButtonClicked", "Level1", 3}};
    // Next stores the level plus one and opens that level's scene, or the menu when there is none:
    // 1 leads to Level2, while 55 and 56 lead to MainMenu. Home and restart leave the stored level
    // alone. Restart reloads the scene being played, which startLevel always makes Level1, even
    // with level 3 stored.
    for (auto& c : cases) {
        LevelWorld l;
        l.prefs->setInt("CurrentLevel", c.level);
        startLevel(l);
        auto& gp = l.instance<GameplayScript>();
        // A search from position 0 is a prefix test. The matching dialog must be opened first,
        // because click finds only usable buttons.
        if (std::string(c.op).rfind("GameFail", 0) == 0)
            gp.ShowGameOver();
        else
            gp.ShowGameComplete();
        // An odd time scale is set beforehand, so finding 1 after the click proves that the button
        // restored it.
        l.world.time().timeScale = 0.25f;
        l.mark();
        l.click(c.op);
        EXPECT_EQ(l.world.time().timeScale, 1) << c.op;
        EXPECT_EQ(l.count("ad", {{"call", "interstitial"}}), 1) << c.op;
        EXPECT_EQ(l.prefs->getInt("CurrentLevel"), c.storedLevel) << c.op;
        l.frames(1);
        EXPECT_EQ(l.count("scene", {{"name", c.scene}}), 1) << c.op << " from level " << c.level;
    }
}

TEST(LevelFlow, ModeDecidesTheNitroButtonAtStart) {
    // {mode, nitro button shown, gauge shown}
    const std::tuple<int, bool, bool> cases[] = {{1, true, false}, {2, false, true}, {0, true, true}};
    // The state is read before the objective is confirmed, hence no startLevel. The button is
    // checked with activeSelf, its own switch regardless of its parents, whereas the gauge must be
    // really visible. Mode 0 shows both.
    for (auto& [mode, button, gauge] : cases) {
        LevelWorld l;
        l.prefs->setInt("SelectedMode", mode);
        l.load("Level1");
        l.frames(1);
        EXPECT_EQ(l.object("NitroButton").activeSelf(), button) << mode;
        EXPECT_EQ(l.visible("nitrobar"), gauge) << mode;
    }
}

TEST(LevelFlow, ControlSchemesAndAddItem) {
    // {Controls (-1: absent), left, right, wheel}
    const std::tuple<int, bool, bool, bool> cases[] = {
        {-1, true, true, false}, {2, true, true, false}, {1, false, false, true}, {9, true, true, true}};
    for (auto& [controls, left, right, wheel] : cases) {
        LevelWorld l;
        // For -1 the key is never written, which tests the default: the same arrow buttons as
        // scheme 2. The unknown scheme 9 hides nothing, so arrows and wheel appear together.
        if (controls >= 0) l.prefs->setInt("Controls", controls);
        startLevel(l);
        EXPECT_EQ(l.visible("LeftButton"), left) << controls;
        EXPECT_EQ(l.visible("RightButton"), right) << controls;
        EXPECT_EQ(l.visible("SteeringWheel"), wheel) << controls;
        // An item named "Add" is never shown.
        auto& gp = l.instance<GameplayScript>();
        // Renamed once the HUD is already up, so ShowGameButtons has to switch the object off
        // rather than merely leave it hidden. The lookup afterwards must use the new name.
        l.object("CameraButton").name = "Add";
        gp.ShowGameButtons();
        EXPECT_FALSE(l.object("Add").activeSelf());
    }
}

TEST(LevelFlow, DelayedEndsWaitOneAndAHalfSeconds) {
    LevelWorld l;
    startLevel(l);
    auto& gp = l.instance<GameplayScript>();
    gp.ShowAdGamefail();
    // The two runs stop at 1.4 s and 1.6 s, a tenth of a second either side of the delay, so
    // rounding to whole frames cannot tip the result.
    l.run(1.4f);
    EXPECT_FALSE(l.visible("GameFailDialog"));
    l.run(0.2f);
    EXPECT_TRUE(l.visible("GameFailDialog"));
}
