// The autopilot plays each passenger-stop level from its scene load to the complete dialog
// within the level's time, and does the same thing on every run.
#include "tools/autopilot/autopilot.hpp"

#include <gtest/gtest.h>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/Pedestrian.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

// Runs the autopilot through whole levels in a simulated world and checks how each run ended and
// how long it took. The parameterised and repeat-run tests share one helper that builds a fresh
// world per call, steps it frame by frame until the pilot reports a result, and returns the
// figures to compare. The last test builds its own world, because it has to step in mid-drive: it
// puts a person on the route, watches the bus stop and wait, then lets the drive finish.
struct Outcome {
    std::string result;
    double driving = 0;  // scaled seconds from OK to the result
    float levelTime = 0;
    long frames = 0;
};

// Preferences are written before the scene loads, so whatever is read during loading sees this
// level, bus and control choice. The checks in here are EXPECT because gtest's ASSERT cannot be
// used in a function that returns a value.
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
    // A limit in frames, 60 to the second with 30 s to spare: a LevelTime of 120 gives 9000
    // frames. A run that reaches it leaves the result empty, which the callers' comparison with
    // "complete" then fails.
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
    // Exact equality, also for the floating-point time below, is meant: a tolerance would hide
    // small drift between two runs.
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.driving, b.driving);
}

TEST(Autopilot, DrivesAnyBusWithTheSteeringWheel) {
    Outcome o = play(1, 7, 1);
    EXPECT_EQ(o.result, "complete");
    EXPECT_LT(o.driving, o.levelTime);
}

// A person standing in the lane ahead (one who does not step aside): the bus brakes to stand short
// of them, waits while they stay, drives on once they have gone and still finishes in time.
TEST(Autopilot, StopsForAPersonInTheLaneAheadAndDrivesOnWhenTheyHaveGone) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", 1);
    g.load("Level1");
    ASSERT_EQ(pilot->start(), "");
    auto* manager = g.world.findObjectOfType<engine::VehicleManager>(true);
    ASSERT_NE(manager, nullptr);
    // Asks the manager afresh on each call, so no vehicle pointer is kept across frames. It can
    // give null, which is why the wait below tests it before reading the speed.
    auto bus = [&] { return manager->currentVehicle(); };
    int f = 0;
    for (; f < 60 * 40 && !(bus() && bus()->speed() > 9.f); ++f) g.frames(1);
    ASSERT_TRUE(bus() && bus()->speed() > 9.f) << "the bus never got up to speed";

    // 40 m further along the route, on the lane the bus drives.
    std::vector<engine::Vec3> route;
    for (auto& p : g.world.activeScene().find("Route")->children())
        route.push_back(p->transform().position());
    const engine::Vec3 from = bus()->transform().position();
    std::size_t seg = 0;
    float bestD = 1e9f;
    // Finds the route segment nearest the bus by projecting its position onto each one, with t
    // clamped so the nearest point stays between the ends. For a at x = 0, b at x = 10 and the bus
    // at x = 4, z = 3, t is 0.4 and the distance 3.
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        const engine::Vec3 a = route[i], b = route[i + 1];
        const float t = std::clamp(glm::dot(from - a, b - a) / glm::dot(b - a, b - a), 0.f, 1.f);
        if (float d = glm::length(from - (a + (b - a) * t)); d < bestD) bestD = d, seg = i;
    }
    engine::Vec3 at = from;
    // Uses up 40 m leg by leg, starting from the bus itself. With 25 m to the next point, 15 m are
    // left; on a following leg of 30 m the person then stands halfway along. Should the route end
    // first, they stand at its last point.
    for (float left = 40.f; left > 0 && seg + 1 < route.size(); ++seg) {
        // Takes the height from the bus, so lengths are measured on the level.
        const engine::Vec3 to{route[seg + 1].x, at.y, route[seg + 1].z};
        const float len = glm::length(to - at);
        if (len >= left) {
            at += (to - at) * (left / len);
            break;
        }
        at = to, left -= len;
    }
    auto* walker = g.world.createObject("Walker");
    walker->transform().setPosition(at);
    walker->addComponent<game::Pedestrian>();  // no corners: stands where it is put

    for (int i = 0; i < 60 * 12 && bus()->speed() > 0.1f; ++i) g.frames(1);
    ASSERT_LT(bus()->speed(), 0.1f) << "the bus did not stop for the person";
    // Distance along the bus's level heading, less 6.5: a person 10 m ahead of the transform's
    // position reads as 3.5. Height and sideways offset do not count.
    auto frontToPerson = [&] {
        const engine::Transform& t = bus()->transform();
        engine::Vec3 fwd = t.forward();
        fwd.y = 0;
        engine::Vec3 rel = at - t.position();
        rel.y = 0;
        return glm::dot(rel, glm::normalize(fwd)) - 6.5f;
    };
    EXPECT_GT(frontToPerson(), 0.5f) << "stands short of them";
    EXPECT_LT(frontToPerson(), 8.f) << "and not far off";
    float fastest = 0;
    for (int i = 0; i < 60 * 3; ++i) {
        g.frames(1);
        // Keeps the peak over the three seconds, not the last speed, so a short creep in either
        // direction fails too.
        fastest = std::max(fastest, std::fabs(bus()->speed()));
    }
    EXPECT_LT(fastest, 0.3f) << "waits while they stay";

    walker->setActive(false);  // gone
    for (int i = 0; i < 60 * 6 && bus()->speed() < 3.f; ++i) g.frames(1);
    EXPECT_GT(bus()->speed(), 3.f) << "drives on";
    const float levelTime = g.instance<game::GameplayScript>().LevelTime;
    // This frame count starts afresh and only ends a run that is stuck; the driving time below is
    // what is held to LevelTime.
    for (int i = 0; i < int((levelTime + 30) * 60) && pilot->result().empty(); ++i) g.frames(1);
    EXPECT_EQ(pilot->result(), "complete");
    EXPECT_LT(pilot->drivingSeconds(), levelTime);
}
