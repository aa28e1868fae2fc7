// The garage as a player meets it: rewarded videos in each ad mode, the drive and back loads
// with their delays and ads per mode, and odd stored values.
#include <gtest/gtest.h>

#include "game/screens/BusSelectionScriptNew.hpp"
#include "tests/game/screens/screens_test_support.hpp"

using engine::AdMediation;
using screens_test::MenuWorld;

namespace {

// Presses the garage's buttons by their operation names and checks the stored cash, the visible
// dialogs, the traced ads and the attempted scene loads. MenuWorld has the ads initialised
// already, so setMode alone decides how a rewarded video ends. The two parameterised suites run
// one row per ad mode or per way of leaving. A mark() just before a press keeps earlier events out
// of the counts that follow.
struct VideoCase {
    AdMediation::Mode mode;
    int cashAfter;
    bool success, failed;
};

class RewardedVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(RewardedVideo, PaysOnlyForACompletedVideoAndReportsTheOutcome) {
    const auto c = GetParam();
    MenuWorld gw;
    gw.ads.setMode(c.mode);
    // A completed video adds 1000, so 250 becomes 1250; in the other modes the balance has to stay
    // 250.
    gw.prefs->setInt("UserCash", 250);
    gw.load("BusSelection");
    gw.frames(1);
    gw.click("BusSelectionScriptNew.WatchVideoClick");
    EXPECT_TRUE(gw.active("WatchVideo"));
    gw.mark();
    gw.click("BusSelectionScriptNew.showAdd");
    EXPECT_TRUE(gw.logged("Show add"));
    EXPECT_EQ(gw.count("ad", {{"call", "rewarded"}}), 1);
    EXPECT_FALSE(gw.active("WatchVideo"));
    // Half a second past the full length, so a video that plays to its end has already called
    // back.
    gw.run(gw.ads.videoSeconds + 0.5f);
    EXPECT_EQ(gw.prefInt("UserCash"), c.cashAfter);
    EXPECT_EQ(gw.active("RewardSuccess"), c.success);
    EXPECT_EQ(gw.active("RewardFailed"), c.failed);
    // The balance shown on load has a leading space, while the text written after a reward has
    // none.
    EXPECT_EQ(gw.text("cashText"), c.success ? std::to_string(c.cashAfter) : " 250");
    // The dialog's own control closes it; the garage never does.
    if (c.success || c.failed) {
        gw.click("DialogPanel.Close");
        EXPECT_FALSE(gw.active("RewardSuccess"));
        EXPECT_FALSE(gw.active("RewardFailed"));
    }
}

// Empty raises neither dialog and pays nothing, which is why the closing step in the test is
// skipped for it.
INSTANTIATE_TEST_SUITE_P(Modes, RewardedVideo,
                         ::testing::Values(VideoCase{AdMediation::Mode::Ready, 1250, true, false},
                                           VideoCase{AdMediation::Mode::Skip, 250, false, true},
                                           VideoCase{AdMediation::Mode::Empty, 250, false, false}));

TEST(Garage, AVideoEndingAfterTheGarageIsGoneChangesNothing) {
    MenuWorld gw;
    gw.load("BusSelection");
    gw.frames(1);
    gw.click("BusSelectionScriptNew.WatchVideoClick");
    gw.click("BusSelectionScriptNew.showAdd");
    gw.load("ModeSelection");
    gw.run(gw.ads.videoSeconds + 0.5f);
    // Reading back the default of -1 proves the key is still absent: the late callback paid
    // nothing, and the garage stored no balance of its own.
    EXPECT_EQ(gw.prefInt("UserCash", -1), -1);
}

// One way of leaving: the stored "SelectedMode", the button pressed, the interstitials that press
// must trace, and the seconds between the press and the load.
struct LeaveCase {
    int mode;
    const char* op;
    int interstitials;
    float delay;
    const char* scene;  // nullptr: no scene is loaded
};

class GarageLeaves : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(GarageLeaves, LoadsTheModesSceneAfterItsDelay) {
    const auto c = GetParam();
    MenuWorld gw;
    gw.prefs->setInt("SelectedMode", c.mode);
    // Level 3 is what turns the mode 2 drive into a load of "Level3".
    gw.prefs->setInt("CurrentLevel", 3);
    gw.load("BusSelection");
    gw.frames(1);
    gw.mark();
    gw.click(c.op);
    EXPECT_TRUE(gw.active("Loading"));
    EXPECT_EQ(gw.count("ad", {{"call", "interstitial"}}), c.interstitials);
    // The two runs bracket the delay: for 1.5 s, nothing may be attempted by 1.45 s and the load
    // must have been by 1.55 s.
    gw.run(c.delay - 0.05f);
    for (auto* s : {"Level3", "CityStuntMode", "LevelSelection", "ModeSelection"})
        EXPECT_FALSE(gw.loadAttempted(s)) << s;
    gw.run(0.1f);
    if (c.scene)
        EXPECT_TRUE(gw.loadAttempted(c.scene))
            << c.scene << (gw.loadErrors.empty() ? "" : ": " + gw.loadErrors[0]);
    else
        EXPECT_EQ(gw.world.activeScene().name, "BusSelection");
}

// Modes 0 and 7 match no destination: the loading overlay still appears, but the garage stays the
// active scene. Going back traces an interstitial in modes 1 and 2 only, and driving off never
// does.
INSTANTIATE_TEST_SUITE_P(
    Modes, GarageLeaves,
    ::testing::Values(LeaveCase{2, "BusSelectionScriptNew.SelectButtonClicked", 0, 1.5f, "Level3"},
                      LeaveCase{1, "BusSelectionScriptNew.SelectButtonClicked", 0, 1.5f, "CityStuntMode"},
                      LeaveCase{7, "BusSelectionScriptNew.SelectButtonClicked", 0, 1.5f, nullptr},
                      LeaveCase{2, "BusSelectionScriptNew.BackButtonClicked", 1, 2.5f, "LevelSelection"},
                      LeaveCase{1, "BusSelectionScriptNew.BackButtonClicked", 1, 2.5f, "ModeSelection"},
                      LeaveCase{7, "BusSelectionScriptNew.BackButtonClicked", 0, 2.5f, nullptr},
                      LeaveCase{0, "BusSelectionScriptNew.BackButtonClicked", 0, 2.5f, nullptr}));

TEST(Garage, OddStoredValuesKeepTheScreenWorking) {
    MenuWorld gw;
    gw.prefs->setInt("UserCash", -50);
    gw.prefs->setInt("Bus2Status", 7);
    gw.prefs->setInt("SelectedMode", 2);
    gw.prefs->setInt("CurrentLevel", -3);
    gw.load("BusSelection");
    gw.frames(1);
    EXPECT_EQ(gw.text("cashText"), " -50");
    gw.click("BusSelectionScriptNew.RightButtonClicked");  // status 7 is not "owned"
    EXPECT_TRUE(gw.active("Locked"));
    gw.click("BusSelectionScriptNew.BuyButtonClicked");
    EXPECT_TRUE(gw.active("NotEnoughCashDialog"));
    gw.click("BusSelectionScriptNew.OkButtonNotEnoughCash");
    auto& garage = gw.instance<game::BusSelectionScriptNew>();
    // The reward is added to the debt as it stands: -50 + 1000 = 950.
    garage.GiveReward();
    EXPECT_EQ(gw.prefInt("UserCash"), 950);
    // Adding 1000 here would pass the 32-bit maximum by 353.
    gw.prefs->setInt("UserCash", 2147483000);
    garage.GiveReward();
    EXPECT_EQ(gw.prefInt("UserCash"), 2147483647);  // held at the top, never wrapped to a debt
    // Steps from the locked bus 2 back to bus 1, which counts as owned without a stored key.
    gw.click("BusSelectionScriptNew.LeftButtonClicked");
    gw.mark();
    gw.click("BusSelectionScriptNew.SelectButtonClicked");
    gw.run(1.6f);
    EXPECT_TRUE(gw.loadAttempted("Level-3"));  // the level scene names the error; no crash
    EXPECT_EQ(game::BusSelectionScriptNew::instance.get(), &garage);
}

TEST(Garage, TheTurntableTurnsThirtyDegreesASecond) {
    MenuWorld gw;
    gw.load("BusSelection");
    gw.run(1.f);
    auto fwd = gw.object("Turntable").transform().forward();
    // The angle of the forward vector in the x-z plane, starting from 0, so one second should give
    // 30 degrees. The 0.6 tolerance equals 0.02 s of turning.
    EXPECT_NEAR(glm::degrees(std::atan2(fwd.x, fwd.z)), 30.f, 0.6f);
}

}  // namespace
