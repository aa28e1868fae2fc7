// The progress store's helpers, the shared click sound and the screenshot tool.
#include <gtest/gtest.h>

#include <climits>

#include "engine/audio/audio_source.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"
#include "game/state/ScreenShotScript.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

TEST(Progress, FirstRunReadsTheDocumentedDefaults) {
    testing_support::GameWorld gw;
    struct Case {
        std::string_view key;
        int def, want;
    };
    for (auto c : {Case{game::keys::totalLevels, 1, 1}, Case{game::keys::UserCash, 0, 0},
                   Case{game::keys::SelectedBus, 1, 1}, Case{game::keys::Controls, 2, 2},
                   Case{game::keys::ShowRateDialog, 1, 1}})
        EXPECT_EQ(game::readInt(gw.world, c.key, c.def), c.want) << c.key;
    EXPECT_EQ(game::keys::busStatusKey(2), "Bus2Status");
    EXPECT_EQ(game::keys::busStatusKey(16), "Bus16Status");
    engine::World bare;  // no store at all: defaults, and writes are dropped
    game::writeInt(bare, game::keys::UserCash, 5);
    EXPECT_EQ(game::readInt(bare, game::keys::UserCash, 7), 7);
}

TEST(Progress, SaturatingAddNeverWraps) {
    EXPECT_EQ(game::saturatingAdd(INT_MAX, 1000), INT_MAX);
    EXPECT_EQ(game::saturatingAdd(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(game::saturatingAdd(-50, 1000), 950);
}

TEST(ClickSound, PlaysTheSceneButtonClickAndToleratesItsAbsence) {
    testing_support::GameWorld gw;
    game::playClick(gw.world);  // empty scene: nothing to play, no crash
    EXPECT_EQ(gw.count("audio"), 0);
    gw.load("MainMenu");
    gw.frames(1);
    gw.mark();
    game::playClick(gw.world);
    EXPECT_EQ(gw.count("audio", {{"object", "buttonclick"}, {"action", "play"}}), 1);
}

TEST(ScreenShotScript, NumbersEachShotAfterTheStoredOne) {
    testing_support::GameWorld gw;
    gw.prefs->setInt("ImageName", 4);
    auto* go = gw.world.createObject("Shots");
    auto* shot = go->addComponent<game::ScreenShotScript>();
    gw.frames(1);
    EXPECT_EQ(shot->imageName, 4);
    for (int want : {5, 6}) {
        gw.world.input().queueKeyTap(engine::Key::F);
        gw.frames(1);
        EXPECT_EQ(shot->imageName, want);
        EXPECT_EQ(gw.prefs->getInt("ImageName", 0), want);
    }
    EXPECT_TRUE(gw.logged("meknvlkefnvldknv"));
    gw.frames(3);  // no key, no shot
    EXPECT_EQ(shot->imageName, 6);
}

}  // namespace
