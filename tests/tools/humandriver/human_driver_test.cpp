// The model of a person on the keyboard plays levels from their objective dialog to the complete
// dialog within each level's time, the same way on every run.
#include "tools/humandriver/human_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

struct Outcome {
    std::string result;
    double driving = 0;  // scaled seconds from OK to the result
    float levelTime = 0;
    int contacts = 0, resets = 0;
    long frames = 0;
};

// `legacy`: the bus as it handled before (3.5 m/s^2 lock limit, 1.6 rad/s wheels, keys at once
// to full lock), for the before-and-after table.
Outcome play(const std::string& scene, int mode = 2, int level = 1, bool legacy = false) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto driver = std::make_shared<tools::HumanDriver>();
    g.world.addSystem(driver);
    g.prefs->setInt("SelectedMode", mode);
    g.prefs->setInt("CurrentLevel", level);
    g.prefs->setInt("SelectedBus", 1);
    g.load(scene);
    if (legacy) {
        g.frames(1);
        for (auto* v : g.world.findObjectsOfType<engine::VehicleController>(true)) {
            v->maxLateralAcceleration = 3.5f;
            v->steerSpeed = 1.6f;
        }
        auto& in = g.instance<game::VehicleStandardInput>();
        in.keySteerRateSlow = in.keySteerRateFast = in.keySteerReturnRate = 1000;
    }
    EXPECT_EQ(driver->start(), "");
    Outcome o;
    o.levelTime = g.instance<game::GameplayScript>().LevelTime;
    const long limit = long((o.levelTime + 5) * 60);
    while (driver->result().empty() && o.frames < limit) {
        g.frames(1);
        ++o.frames;
    }
    o.result = driver->result().empty() ? "timeout" : driver->result();
    o.driving = driver->drivingSeconds();
    o.contacts = driver->wallContacts();
    o.resets = driver->resets();
    return o;
}

void print(const std::string& scene, const Outcome& o) {
    std::printf("| %s | %s | %.1f | %.0f | %d | %d |\n", scene.c_str(),
                o.result == "complete" ? "yes" : o.result.c_str(), o.driving, o.levelTime, o.contacts,
                o.resets);
}

}  // namespace

class HumanDriverLevels : public ::testing::TestWithParam<int> {};

TEST_P(HumanDriverLevels, CompletesWithinLevelTime) {
    const std::string scene = "Level" + std::to_string(GetParam());
    Outcome o = play(scene, 2, GetParam());
    print(scene, o);
    EXPECT_EQ(o.result, "complete");
    EXPECT_LT(o.driving, o.levelTime);
}

// The passenger-stop levels of the first ten on level streets. Not yet: Level4 and Level9 climb
// the hill road, which has no arrows to go by; Level6 and Level7 need the driver on foot, and
// Level8 is a stunt course, skills this model does not have.
INSTANTIATE_TEST_SUITE_P(Levels, HumanDriverLevels, ::testing::Values(1, 2, 3, 5, 10));

TEST(HumanDriver, SameRunEveryTime) {
    Outcome a = play("Level1"), b = play("Level1");
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.contacts, b.contacts);
    EXPECT_EQ(a.driving, b.driving);
}

// The table of every level, before and after the handling change: run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Table*'.
TEST(HumanDriver, DISABLED_TableOfAllLevels) {
    for (bool legacy : {true, false}) {
        std::printf(
            "\n%s handling\n| level | completed | time used, s | LevelTime, s | contacts | resets "
            "|\n|---|---|---|---|---|---|\n",
            legacy ? "old" : "new");
        for (int n = 1; n <= 55; ++n)
            print("Level" + std::to_string(n), play("Level" + std::to_string(n), 2, n, legacy));
        print("CityStuntMode", play("CityStuntMode", 1, 1, legacy));
    }
}
