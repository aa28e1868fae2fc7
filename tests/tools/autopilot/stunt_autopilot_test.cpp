// The autopilot on stunt courses: the numbered stunt level and the free-roaming park, from the
// scene load to the complete dialog, the same on every run, and back on its wheels when the bus
// ends up on its side.
#include <gtest/gtest.h>

#include <functional>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/StuntFinalPosition.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

struct StuntRun {
    std::string result;
    double driving = 0;
    float levelTime = 0;
    long frames = 0;
    int slowFrames = 0;  // frames at time scale 0.2: the jumps were taken
};

struct Course {
    std::string scene;
    int mode;
    int bus;
    int controls;
};

/// `onStart` runs once the objective has been answered and the bus is rolling.
StuntRun play(const Course& c, const std::function<void(testing_support::GameWorld&)>& onStart = {}) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", c.mode);
    g.prefs->setInt("CurrentLevel", 8);
    g.prefs->setInt("SelectedBus", c.bus);
    g.prefs->setInt("Controls", c.controls);
    g.load(c.scene);
    EXPECT_EQ(pilot->start(), "");
    StuntRun r;
    r.levelTime = g.instance<game::GameplayScript>().LevelTime;
    const long limit = long((r.levelTime + 30) * 60);
    bool poked = false;
    while (pilot->result().empty() && r.frames < limit) {
        g.frames(1);
        ++r.frames;
        if (g.world.time().timeScale == 0.2f) ++r.slowFrames;
        if (onStart && !poked && game::GameplayScript::isGameStarted && g.world.time().time > 3) {
            onStart(g);
            poked = true;
        }
    }
    r.result = pilot->result();
    r.driving = pilot->drivingSeconds();
    return r;
}

}  // namespace

TEST(StuntAutopilot, CompletesEachCourseWithinItsTimeTakingTheJumps) {
    const Course courses[] = {
        {"Level8", 2, 1, 2},
        {"Level8", 2, 9, 1},  // another bus, steered with the wheel
        {"CityStuntMode", 1, 1, 2},
        {"CityStuntMode", 1, 16, 1},
    };
    for (const auto& c : courses) {
        SCOPED_TRACE(c.scene + " bus " + std::to_string(c.bus));
        StuntRun r = play(c);
        EXPECT_EQ(r.result, "complete");
        EXPECT_LT(r.driving, r.levelTime);
        // Two jumps of 1.5 scaled seconds each at 0.2: 15 s of frames at 60 per second.
        EXPECT_GT(r.slowFrames, 800) << "both jumps went into slow motion";
        std::printf("%s bus %d: completed in %.2f s of %.0f s (%ld frames)\n", c.scene.c_str(), c.bus,
                    r.driving, r.levelTime, r.frames);
    }
}

TEST(StuntAutopilot, SameRunEveryTime) {
    StuntRun a = play({"CityStuntMode", 1, 1, 2}), b = play({"CityStuntMode", 1, 1, 2});
    EXPECT_EQ(a.result, "complete");
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.driving, b.driving);
}

TEST(StuntAutopilot, PutsABusOnItsSideBackOnItsWheelsAndFinishes) {
    StuntRun r = play({"CityStuntMode", 1, 1, 2}, [](testing_support::GameWorld& g) {
        auto* bus = g.world.findObjectOfType<engine::VehicleManager>()->currentVehicle();
        auto& t = bus->transform();
        t.setPosition(t.position() + engine::Vec3(0, 2, 0));
        t.setRotation(t.rotation() * glm::angleAxis(glm::radians(90.f), engine::Vec3(0, 0, 1)));
        bus->getComponent<engine::Rigidbody>()->setVelocity({0, 0, 0});
    });
    EXPECT_EQ(r.result, "complete");
}
