// The autopilot plays each passenger-stop level from its scene load to the complete dialog
// within the level's time, and does the same thing on every run.
#include "tools/autopilot/autopilot.hpp"

#include <gtest/gtest.h>

#include "engine/physics/physics_system.hpp"
#include "game/level/GameplayScript.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

struct Outcome {
    std::string result;
    double driving = 0;  // scaled seconds from OK to the result
    float levelTime = 0;
    long frames = 0;
};

Outcome play(int level, int bus = 1, int controls = 2) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", level);
    g.prefs->setInt("SelectedBus", bus);
    g.prefs->setInt("Controls", controls);
    g.load("Level" + std::to_string(level));
    EXPECT_EQ(pilot->start(), "");
    Outcome o;
    o.levelTime = g.instance<game::GameplayScript>().LevelTime;
    const long limit = long((o.levelTime + 30) * 60);
    while (pilot->result().empty() && o.frames < limit) {
        g.frames(1);
        ++o.frames;
    }
    o.result = pilot->result();
    EXPECT_EQ(pilot->hudProblem(), "") << "Level" << level;
    o.driving = pilot->drivingSeconds();
    return o;
}

}  // namespace

class AutopilotLevels : public ::testing::TestWithParam<int> {};

TEST_P(AutopilotLevels, CompletesWithinLevelTime) {
    Outcome o = play(GetParam());
    EXPECT_EQ(o.result, "complete");
    EXPECT_LT(o.driving, o.levelTime);
    std::printf("Level%d: completed in %.2f s of %.0f s (%ld frames)\n", GetParam(), o.driving, o.levelTime,
                o.frames);
}

INSTANTIATE_TEST_SUITE_P(Levels, AutopilotLevels, ::testing::Values(1, 2, 3, 4, 5));

TEST(Autopilot, SameRunEveryTime) {
    Outcome a = play(1), b = play(1);
    EXPECT_EQ(a.result, "complete");
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.driving, b.driving);
}

TEST(Autopilot, DrivesAnyBusWithTheSteeringWheel) {
    Outcome o = play(1, 7, 1);
    EXPECT_EQ(o.result, "complete");
    EXPECT_LT(o.driving, o.levelTime);
}
