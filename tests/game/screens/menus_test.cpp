// The splash, the main menu's dialogs and slideshow, the loading overlay and the scrolling level
// layout, as a player meets them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "engine/ui/ui_components.hpp"
#include "game/screens/LevelSelectionScriptScroll.hpp"
#include "game/screens/MainMenuScriptNew.hpp"
#include "game/screens/ModeSelectionScript.hpp"
#include "game/state/GameConstants.hpp"
#include "tests/game/screens/screens_test_support.hpp"

using screens_test::MenuWorld;

namespace {

// Runs each menu screen frame by frame and checks what is visible, stored, traced and loaded. The
// splash test uses a plain GameWorld, because MenuWorld gives consent and initialises the ads in
// its constructor and would hide the splash's own calls. The scrolling layout runs on a content
// folder built for it in the temporary directory. Timed steps are checked just before and just
// after they are due.
TEST(Splash, KeepsTheScreenAwakeInitialisesAdsAndOpensTheMenuAfterThreeSeconds) {
    testing_support::GameWorld gw;
    gw.load("Splash");
    gw.frames(1);
    EXPECT_TRUE(gw.platform.screenNeverSleeps());
    ASSERT_EQ(gw.count("ad"), 2);
    std::vector<std::string> calls;
    for (auto& e : gw.events)
        if (e.value("ev", "") == "ad") calls.push_back(e.value("call", ""));
    // Both calls and their order matter: consent has to reach the ad network before it is
    // initialised.
    EXPECT_EQ(calls, (std::vector<std::string>{"consent", "init"}));
    EXPECT_TRUE(gw.ads.consent());
    EXPECT_TRUE(gw.ads.initialized());
    // Together the two runs bracket the three seconds: still on the splash after 2.9 s, on the
    // menu by 3.1 s.
    gw.run(2.9f);
    EXPECT_EQ(gw.world.activeScene().name, "Splash");
    gw.run(0.2f);
    EXPECT_EQ(gw.world.activeScene().name, "MainMenu");
    EXPECT_EQ(gw.count("scene", {{"name", "MainMenu"}, {"how", "background"}}), 1);
}

TEST(MainMenu, YesQuitsAfterTheClick) {
    MenuWorld gw;
    gw.load("MainMenu");
    gw.frames(1);
    gw.click("MainMenuScriptNew.QuitButtonClicked");
    // Drops the click that opened the quit dialog, so the count below sees only the one from Yes.
    gw.mark();
    gw.click("MainMenuScriptNew.YesButtonClicked");
    EXPECT_EQ(gw.count("audio", {{"object", "buttonclick"}}), 1);
    EXPECT_TRUE(gw.platform.quitRequested());
}

TEST(MainMenu, ShowsTheBannerAtTheTopAndKeepsItAcrossScreens) {
    MenuWorld gw;
    gw.load("MainMenu");
    gw.frames(1);
    EXPECT_TRUE(gw.ads.bannerShown());
    EXPECT_EQ(gw.ads.bannerPosition(), engine::AdMediation::BannerPosition::Top);
    EXPECT_EQ(gw.ads.bannerType(), engine::AdMediation::BannerType::Smart);
    // Two scene changes with no hide in between; the banner belongs to the ad facade and not to
    // the menu scene.
    gw.load("ModeSelection");
    gw.load("BusSelection");
    gw.frames(1);
    EXPECT_TRUE(gw.ads.bannerShown());
}

TEST(MainMenu, OddVisitCountersNeverBreakTheMenu) {
    struct Case {
        int stored;
        bool prompt;
        int next;
    };
    // INT_MAX stays put, since one more would overflow, and gives no prompt. Values of zero or
    // less do prompt and still count up by one: -3 becomes -2.
    for (auto c : {Case{INT_MAX, false, INT_MAX}, Case{-3, true, -2}, Case{0, true, 1}}) {
        MenuWorld gw;
        gw.prefs->setInt("ShowRateDialog", c.stored);
        gw.load("MainMenu");
        gw.frames(1);
        EXPECT_EQ(gw.active("RateUsDialog"), c.prompt) << c.stored;
        EXPECT_EQ(gw.prefInt("ShowRateDialog"), c.next) << c.stored;
    }
}

TEST(MainMenu, TheSlideshowShowsEachPictureAloneForSixSeconds) {
    MenuWorld gw;
    gw.load("MainMenu");
    // Returns the picture's number when exactly one is active, otherwise minus the number active.
    // Two at once give -2 and none gives 0, so a failed check also tells what was on screen.
    auto shown = [&] {
        int n = 0, which = 0;
        for (int i = 1; i <= 4; ++i)
            if (gw.active("Picture" + std::to_string(i))) ++n, which = i;
        return n == 1 ? which : -n;
    };
    gw.frames(2);
    // Each 6 s run moves on by one picture, and the final 1 checks the wrap from the last back to
    // the first.
    for (int want : {1, 2, 3, 4, 1}) {
        EXPECT_EQ(shown(), want);
        gw.run(6.f);
    }
}

TEST(LoadingOverlay, CountsUpTruncatesAndFillsTheBarUntilFull) {
    MenuWorld gw;
    gw.load("ModeSelection");
    gw.frames(1);
    gw.click("ModeSelectionScript.StuntMode");
    auto* bar = gw.object("LoadingBar").getComponent<engine::Image>();
    struct Step {
        float amount;  // set before the frame
        float speed;   // percent per second
        std::string label;
        bool caption;
        // The bar is full at 99, not 100, so the expected fill is the amount divided by 99 and
        // held at 1.
        float fill;
    };
    // One frame of 1/10 s each.
    for (auto st : {Step{0, 50, "5%", true, 5 / 99.f}, Step{57.3f, 5, "57%", true, 57.8f / 99},
                    Step{98.f, 50, "103%", true, 1.f}, Step{103.f, 50, "103%", false, 1.f}}) {
        // Each frame adds speed x 0.1 to the amount: 57.3 + 0.5 = 57.8 shows "57%" because the
        // label truncates. 98 + 5 = 103 overshoots and is shown as it is. Starting from 103
        // nothing more is added, and the caption goes off.
        gw.world.findObjectOfType<game::ModeSelectionScript>()->currentAmount = st.amount;
        gw.world.findObjectOfType<game::ModeSelectionScript>()->speed = st.speed;
        gw.frames(1, 0.1f);
        EXPECT_EQ(gw.text("TextIndicator"), st.label) << st.amount;
        EXPECT_EQ(gw.active("TextLoading"), st.caption) << st.amount;
        EXPECT_NEAR(bar->fillAmount(), st.fill, 1e-4) << st.amount;
    }
}

// A small content folder: a scene with the scrolling layout beside the game's own screens.
std::string scrollContent() {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    auto dir = fs::temp_directory_path() / ("busline-scroll-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes/build.json")
        << R"({"scenes": ["Scroll", "Environment Selection", "BusSelection", "MainMenu"]})";
    // The overlay's Image starts disabled, so finding it enabled later proves that the level press
    // did it.
    std::ofstream(dir / "scenes/Scroll.json") << R"({"objects": [
      {"name": "buttonclick", "components": [{"type": "AudioSource", "fields": {"clip": "click"}}]},
      {"name": "Scroll", "components": [{"type": "LevelSelectionScriptScroll"}]},
      {"name": "Loading", "components": [{"type": "RectTransform"}, {"type": "Image", "enabled": false}]}]})";
    const fs::path game = GAME_CONTENT;
    for (auto* s : {"Environment Selection.json", "BusSelection.json", "MainMenu.json"}) {
        // create_symlink fails if the path exists, so a link left by an earlier run is removed
        // first; remove accepts a missing path.
        fs::remove(dir / "scenes" / s);
        fs::create_symlink(game / "scenes" / s, dir / "scenes" / s);
    }
    fs::remove(dir / "prefabs");
    fs::create_symlink(game / "prefabs", dir / "prefabs");
    return dir.string();
}

TEST(LevelSelectionScroll, AnyLevelLeadsToTheEnvironmentsAndTheEnvironmentToTheGarage) {
    testing_support::GameWorld gw(scrollContent());
    gw.prefs->setInt("totalLevels", 1);
    // A slowed clock, as a paused or slowed level might leave behind; loading the layout has to
    // set it back to 1.
    gw.world.time().timeScale = 0.5f;
    gw.load("Scroll");
    gw.frames(1);
    EXPECT_EQ(gw.world.time().timeScale, 1.f);
    gw.mark();
    // Counts from zero, so 40 stores level 41 even though "totalLevels" is only 1.
    gw.world.findObjectOfType<game::LevelSelectionScriptScroll>()->LevelButtonClicked(40);
    EXPECT_EQ(gw.prefs->getInt("CurrentLevel", 0), 41);  // no lock in this layout
    EXPECT_TRUE(gw.object("Loading").getComponent<engine::Image>()->enabled());
    EXPECT_EQ(gw.count("audio", {{"object", "buttonclick"}}), 1);
    EXPECT_EQ(gw.count("ad"), 0);
    // One frame is enough here: this layout loads the next scene without the one-second wait of
    // the other one.
    gw.frames(1);
    EXPECT_EQ(gw.world.activeScene().name, "Environment Selection");
    gw.click("EnvironmentHandler.EnvironmentButtonClicked", 3);
    // The choice is kept in a global and not in the scene, so it outlives the load of the garage.
    EXPECT_EQ(game::GameConstants::enviormentNo, 3);
    gw.frames(1);
    EXPECT_EQ(gw.world.activeScene().name, "BusSelection");

    // Loads the layout again to try its other exit, since the first pass ended in the garage.
    gw.load("Scroll");
    gw.world.findObjectOfType<game::LevelSelectionScriptScroll>()->BackButtonClicked();
    gw.frames(1);
    EXPECT_EQ(gw.world.activeScene().name, "MainMenu");
}

}  // namespace
