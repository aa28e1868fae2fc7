// The model of a person on the keyboard plays levels from their objective dialog to the complete
// dialog within each level's time, the same way on every run.
#include "tools/humandriver/human_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/desktop.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "game/progress/LevelRecord.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

struct Outcome {
    std::string result;
    double driving = 0;  // scaled seconds from OK to the result
    float levelTime = 0;
    int contacts = 0, resets = 0;
    long frames = 0;
    int stars = 0;   // as the level's record stored them
    float best = 0;  // the time the record counted, s
};

// `legacy`: the bus as it handled before (3.5 m/s^2 lock limit, 1.6 rad/s wheels, keys at once
// to full lock), for the before-and-after table.
Outcome play(const std::string& scene, int mode = 2, int level = 1, bool legacy = false,
             float cornerKmh = 22) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    // The UI's keyboard focus, as the game has it: Enter presses a dialog's default button.
    auto ui = app::installHeadlessUi(g.world);
    EXPECT_TRUE(ui) << ui.error();
    auto driver = std::make_shared<tools::HumanDriver>();
    driver->cornerKmh = cornerKmh;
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
    if (mode == 2) {
        o.stars = g.prefs->getInt("Level" + std::to_string(level) + "Stars", 0);
        o.best = g.prefs->getFloat("Level" + std::to_string(level) + "BestTime", 0);
    }
    return o;
}

// The autopilot's run of the same level, for the stars it earns.
Outcome autopilot(int level) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", level);
    g.prefs->setInt("SelectedBus", 1);
    g.load("Level" + std::to_string(level));
    EXPECT_EQ(pilot->start(), "");
    Outcome o;
    o.levelTime = g.instance<game::GameplayScript>().LevelTime;
    const long limit = long((o.levelTime + 5) * 60);
    while (pilot->result().empty() && o.frames < limit) {
        g.frames(1);
        ++o.frames;
    }
    o.result = pilot->result().empty() ? "timeout" : pilot->result();
    o.driving = pilot->drivingSeconds();
    o.stars = g.prefs->getInt("Level" + std::to_string(level) + "Stars", 0);
    o.best = g.prefs->getFloat("Level" + std::to_string(level) + "BestTime", 0);
    return o;
}

void print(const std::string& scene, const Outcome& o) {
    std::printf("| %s | %s | %.1f | %.0f | %d | %d | %d | %.1f |\n", scene.c_str(),
                o.result == "complete" ? "yes" : o.result.c_str(), o.driving, o.levelTime, o.contacts,
                o.resets, o.stars, o.best);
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

// The first ten levels: bus stops, the hill, the fine on foot (Level6), the hotel valet (Level7)
// and the stunt course (Level8).
INSTANTIATE_TEST_SUITE_P(Levels, HumanDriverLevels, ::testing::Range(1, 11));

// The hotel level: driving, Enter on the dialogs, E out of the bus and back in, walking.
TEST(HumanDriver, SameRunEveryTime) {
    Outcome a = play("Level7", 2, 7), b = play("Level7", 2, 7);
    EXPECT_EQ(a.result, "complete");
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.contacts, b.contacts);
    EXPECT_EQ(a.driving, b.driving);
}

// The table of every level, before and after the handling change, for a driver who slows to
// 22 km/h for a turn and one who takes it at 30 km/h as the players did: run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*Table*'.
TEST(HumanDriver, DISABLED_TableOfAllLevels) {
    // BUSLINE_TABLE_HANDLING=old or new prints only that half (two processes, half the wait),
    // BUSLINE_TABLE_CORNER=22 or 30 only that driver.
    const char* only = std::getenv("BUSLINE_TABLE_HANDLING");
    const char* corners = std::getenv("BUSLINE_TABLE_CORNER");
    for (float corner : {22.f, 30.f})
        for (bool legacy : {true, false}) {
            if (only && std::string(only) != (legacy ? "old" : "new")) continue;
            if (corners && std::atof(corners) != corner) continue;
            std::printf(
                "\n%s handling, turns at %.0f km/h\n| level | completed | time used, s | LevelTime, s | "
                "contacts | resets | stars | counted s |\n|---|---|---|---|---|---|---|---|\n",
                legacy ? "old" : "new", corner);
            for (int n = 1; n <= 55; ++n)
                print("Level" + std::to_string(n), play("Level" + std::to_string(n), 2, n, legacy, corner));
            print("CityStuntMode", play("CityStuntMode", 1, 1, legacy, corner));
            std::fflush(stdout);
        }
}

// Stars of the autopilot (a good run) and of the keyboard model on every level, with the times
// the level's record counted, for tuning the star thresholds: run by hand like the table above.
TEST(HumanDriver, DISABLED_StarsOfAutopilotAndModel) {
    std::printf(
        "\n| level | LevelTime | 3 stars at | 2 stars at | autopilot s | stars | model s | stars |\n"
        "|---|---|---|---|---|---|---|---|\n");
    for (int n = 1; n <= 55; ++n) {
        const std::string scene = "Level" + std::to_string(n);
        Outcome a = autopilot(n), m = play(scene, 2, n);
        testing_support::GameWorld g;
        g.load(scene);
        auto* record = g.world.findObjectOfType<game::LevelRecord>(true);
        auto cell = [](const Outcome& o) {
            char b[32];
            std::snprintf(b, sizeof b, o.result == "complete" ? "%.1f" : "(not done)", o.best);
            return std::string(b);
        };
        std::printf("| %s | %.0f | %.1f | %.1f | %s | %d | %s | %d |\n", scene.c_str(), a.levelTime,
                    record ? record->ThreeStarTime : 0.f, record ? record->TwoStarTime : 0.f, cell(a).c_str(),
                    a.stars, cell(m).c_str(), m.stars);
        std::fflush(stdout);
    }
}
