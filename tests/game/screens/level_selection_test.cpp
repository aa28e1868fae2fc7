// Level selection: which locks are off for a stored progress, and what a level button does.
#include <gtest/gtest.h>

#include "game/screens/LevelSelectionScript.hpp"
#include "tests/game/screens/screens_test_support.hpp"

using screens_test::MenuWorld;

namespace {

// Loads the level selection with various stored progress and checks its locks, the chosen level
// and the move to the garage. Progress enters through "totalLevels" and the choice leaves through
// "CurrentLevel", which the garage later uses to pick the level scene. The last two tests follow a
// press in order and call its steps one by one.
TEST(LevelSelection, OpensLevelsOneToTotalLevelsAndPreselectsTheHighest) {
    struct Case {
        int stored;  // "totalLevels"; INT_MIN: absent
        int open;    // levels 1 ... open have no lock
    };
    // The number of open levels is held between 0 and 55: 56 and 900 both open 55, while 0 and -4
    // open none.
    for (auto c : {Case{INT32_MIN, 1}, Case{1, 1}, Case{7, 7}, Case{55, 55}, Case{56, 55}, Case{900, 55},
                   Case{0, 0}, Case{-4, 0}}) {
        MenuWorld gw;
        if (c.stored != INT32_MIN) gw.prefs->setInt("totalLevels", c.stored);
        gw.load("LevelSelection");
        gw.frames(1);
        auto& ls = gw.instance<game::LevelSelectionScript>();
        ASSERT_EQ(ls.locks.size(), 55u);
        for (int i = 0; i < 55; ++i) {
            ASSERT_TRUE(ls.locks[size_t(i)]) << i;
            EXPECT_EQ(ls.locks[size_t(i)]->name, "Lock" + std::to_string(i + 1));
            // Index i belongs to level i + 1. With 7 stored, indices 0 to 6 are off and index 7,
            // "Lock8", is the first still on.
            EXPECT_EQ(ls.locks[size_t(i)]->activeSelf(), i >= c.open)
                << "totalLevels " << c.stored << " lock " << i + 1;
        }
        // The preselected level is the stored value as it is, not held to 55: 900 stays 900.
        EXPECT_EQ(gw.prefInt("CurrentLevel"), c.stored == INT32_MIN ? 1 : c.stored);
    }
}

TEST(LevelSelection, ALevelButtonStoresTheLevelLogsItAndOpensTheGarageAfterOneSecond) {
    MenuWorld gw;
    gw.prefs->setInt("totalLevels", 5);
    gw.load("LevelSelection");
    gw.frames(1);
    gw.mark();
    // The button's argument counts from zero, so 2 means level 3.
    gw.click("LevelSelectionScript.LevelButtonClicked", 2);
    EXPECT_EQ(gw.prefInt("CurrentLevel"), 3);
    EXPECT_TRUE(gw.logged("Currentr Level is 3"));
    // Order of a press: click, interstitial, the level stored.
    std::vector<std::string> order;
    // Each event becomes "ev:call", or "ev:key" when it has no call; the click has neither, hence
    // "audio:".
    for (auto& e : gw.events) order.push_back(e.value("ev", "") + ":" + e.value("call", e.value("key", "")));
    EXPECT_EQ(order, (std::vector<std::string>{"audio:", "ad:interstitial", "pref:CurrentLevel"}));
    gw.run(0.95f);
    EXPECT_EQ(gw.world.activeScene().name, "LevelSelection");
    gw.run(0.1f);
    EXPECT_EQ(gw.world.activeScene().name, "BusSelection");
}

TEST(LevelSelection, ShowAdAndLoadBusSelectionWorkWithoutTheOverlay) {
    MenuWorld gw;
    gw.load("LevelSelection");
    gw.frames(1);
    auto& ls = gw.instance<game::LevelSelectionScript>();
    gw.mark();
    ls.showAd();
    ls.SelectButtonClicked();
    ls.LoadBusSelection();
    // One interstitial and one click over the three calls show that no step repeats another's
    // effect.
    EXPECT_EQ(gw.count("ad", {{"call", "interstitial"}}), 1);
    EXPECT_EQ(gw.count("audio", {{"object", "buttonclick"}}), 1);
    EXPECT_FALSE(gw.active("Loading"));
    gw.run(1.05f);
    EXPECT_EQ(gw.world.activeScene().name, "BusSelection");
}

}  // namespace
