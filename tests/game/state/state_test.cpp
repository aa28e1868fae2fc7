// The progress store's helpers, the shared click sound and the screenshot tool.
#include <gtest/gtest.h>

#include <climits>

#include "engine/audio/audio_source.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"
#include "game/state/ScreenShotScript.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

// Stored data from earlier installs relies on every key's exact name, kind and default: each key
// reads its default from an empty store, and a value written through the table lands under the
// literal name with the literal kind.
TEST(Progress, EveryKeyKeepsItsStoredNameKindAndDefault) {
    namespace k = game::keys;
    // The name and default are written out here instead of read from the key, so a change in the
    // table shows up as a mismatch.
    struct IntCase {
        const k::IntKey& key;
        std::string_view name;
        int def;
    };
    for (auto c :
         {IntCase{k::SelectedMode, "SelectedMode", 0}, IntCase{k::CurrentLevel, "CurrentLevel", 1},
          IntCase{k::totalLevels, "totalLevels", 1}, IntCase{k::UserCash, "UserCash", 0},
          IntCase{k::SelectedBus, "SelectedBus", 1}, IntCase{k::Controls, "Controls", 2},
          IntCase{k::ShowRateDialog, "ShowRateDialog", 1}, IntCase{k::AlreadyRated, "AlreadyRated", 0},
          IntCase{k::ImageName, "ImageName", 0}, IntCase{k::localPoint, "localPoint", 0},
          IntCase{k::Shadows, "Shadows", 1}, IntCase{k::DrawDistance, "DrawDistance", 2},
          IntCase{k::FrameCap, "FrameCap", 60}, IntCase{k::LeftHandedPedals, "LeftHandedPedals", 0}}) {
        // A new world per key means an empty store, so the first read can only give the default.
        testing_support::GameWorld gw;
        EXPECT_EQ(game::readPref(gw.world, c.key), c.def) << c.name;
        // 7 is no key's default, and the raw read falls back to -1, so a write under another name
        // or kind cannot pass.
        game::writePref(gw.world, c.key, 7);
        EXPECT_EQ(gw.prefs->getInt(c.name, -1), 7) << c.name;
    }
    struct FloatCase {
        const k::FloatKey& key;
        std::string_view name;
        float def;
    };
    for (auto c :
         {FloatCase{k::BusSpeed, "BusSpeed", 0.f}, FloatCase{k::JoyStickValX, "JoyStickValX", 0.f},
          FloatCase{k::JoyStickValY, "JoyStickValY", 0.f}, FloatCase{k::MusicVolume, "MusicVolume", 1.f},
          FloatCase{k::EffectsVolume, "EffectsVolume", 1.f},
          FloatCase{k::ResolutionScale, "ResolutionScale", 1.f},
          FloatCase{k::SteeringSensitivity, "SteeringSensitivity", 1.f}}) {
        testing_support::GameWorld gw;
        EXPECT_EQ(game::readPref(gw.world, c.key), c.def) << c.name;
        // 0.25 has an exact float value, so comparing with plain equality is sound.
        game::writePref(gw.world, c.key, 0.25f);
        EXPECT_EQ(gw.prefs->getFloat(c.name, -1.f), 0.25f) << c.name;
    }
    EXPECT_EQ(k::myToken.name, "myToken");
    // The bus number goes in the middle without padding, giving "Bus2Status" and "Bus16Status".
    EXPECT_EQ(k::busStatusKey(2), "Bus2Status");
    EXPECT_EQ(k::busStatusKey(16), "Bus16Status");
    engine::World bare;  // no store at all: defaults, and writes are dropped
    game::writePref(bare, k::UserCash, 5);
    // The default passed in wins over the key's own 0. The 5 written just before is gone, or it
    // would be read here.
    EXPECT_EQ(game::readPref(bare, k::UserCash, 7), 7);
    // Without a store the balance counts as 0, so the result is 0 + 5; had the earlier write been
    // kept, it would be 10.
    EXPECT_EQ(game::addCash(bare, 5), 5);
}

TEST(Progress, BusOwnershipLivesUnderTheBusStatusKeys) {
    testing_support::GameWorld gw;
    EXPECT_TRUE(game::busOwned(gw.world, 1));  // never has a key
    EXPECT_FALSE(game::busOwned(gw.world, 2));
    // Stores 1 under the bus's own key, the one value that busOwned accepts.
    game::setBusOwned(gw.world, 16);
    EXPECT_EQ(gw.prefs->getInt("Bus16Status", 0), 1);
    EXPECT_TRUE(game::busOwned(gw.world, 16));
    gw.prefs->setInt("Bus3Status", 2);  // only 1 means owned
    EXPECT_FALSE(game::busOwned(gw.world, 3));
}

// A sum outside the int range stops at the nearer end, while a sum inside it is exact, also across
// zero: -50 + 1000 = 950.
TEST(Progress, SaturatingAddNeverWraps) {
    EXPECT_EQ(game::saturatingAdd(INT_MAX, 1000), INT_MAX);
    EXPECT_EQ(game::saturatingAdd(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(game::saturatingAdd(-50, 1000), 950);
}

TEST(Progress, AddCashHoldsTheBalanceInsideTheStoredRange) {
    struct Case {
        std::int32_t stored;
        // Wider than the stored balance, so a change may itself be larger than the store can hold.
        std::int64_t delta;
        std::int32_t want;
    };
    // 2,147,483,000 + 900 is 253 above the maximum and is held there; INT_MIN + 5 - 10 falls 5
    // below the minimum and is held there. A negative balance is allowed.
    for (auto c : {Case{2'147'483'000, 900, INT_MAX}, Case{1000, -300, 700}, Case{INT_MIN + 5, -10, INT_MIN},
                   Case{0, 1000, 1000}}) {
        testing_support::GameWorld gw;
        gw.prefs->setInt("UserCash", c.stored);
        EXPECT_EQ(game::addCash(gw.world, c.delta), c.want) << c.stored << " + " << c.delta;
        // The returned balance and the stored one must agree, also when the sum was held at a
        // limit.
        EXPECT_EQ(gw.prefs->getInt("UserCash", 0), c.want);
    }
}

TEST(ClickSound, PlaysTheSceneButtonClickAndToleratesItsAbsence) {
    testing_support::GameWorld gw;
    game::playClick(gw.world);  // empty scene: nothing to play, no crash
    EXPECT_EQ(gw.count("audio"), 0);
    gw.load("MainMenu");
    gw.frames(1);
    // Drops whatever the menu played while starting, so the count sees only the click made next.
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
    // The first frame takes the last used number from the store, so numbering goes on from earlier
    // runs.
    EXPECT_EQ(shot->imageName, 4);
    for (int want : {5, 6}) {
        // One tap is used up by one frame and makes one shot: 4 becomes 5, then 6. The number is
        // stored with each shot, so a restart does not reuse it.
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
