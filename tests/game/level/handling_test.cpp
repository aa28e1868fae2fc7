// Driving with the keys as a person does: a junction turn at town speed, getting out of a wall,
// over a kerb, and back onto the route with R.
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "tests/game/level/level_test_support.hpp"

using engine::Key;
using testing_support::LevelWorld;

namespace {

constexpr float kPi = 3.14159265f;

void startLevel(LevelWorld& l, const std::string& scene = "Level1") {
    l.prefs->setInt("SelectedMode", 2);
    l.prefs->setInt("SelectedBus", 1);
    l.load(scene);
    l.run(0.5f);
    l.click("ObjectiveDialogScript.OkButtonClicked");
    l.frames(2);
}

engine::VehicleController& bus(LevelWorld& l) {
    auto* m = l.world.findObjectOfType<engine::VehicleManager>();
    if (!m || !m->currentVehicle()) throw std::runtime_error("no bus");
    return *m->currentVehicle();
}

float headingDeg(engine::VehicleController& v) {
    engine::Vec3 f = v.transform().forward();
    return glm::degrees(std::atan2(f.x, f.z));
}

void hold(LevelWorld& l, Key k, bool on) {
    if (on != l.world.input().getKey(k)) {
        if (on)
            l.world.input().queueKeyDown(k);
        else
            l.world.input().queueKeyUp(k);
    }
}

// A person's throttle: Up while below the speed they want, off above it.
void keepSpeed(LevelWorld& l, float ms) {
    float v = bus(l).speed();
    if (v < ms - 0.4f) hold(l, Key::Up, true);
    if (v > ms) hold(l, Key::Up, false);
}

// How far any wheel of the bus is past the kerb of the streets z = 320 and x = 280 (the first
// junction of Level1), m; 0 while every wheel is on the road.
float pastKerb(LevelWorld& l) {
    auto& pw = engine::PhysicsSystem::of(l.world).physics();
    auto& v = bus(l);
    float worst = 0;
    for (int i = 0; i < pw.wheelCount(v.vehicle()); ++i) {
        engine::Vec3 p = pw.wheelState(v.vehicle(), i).pose.position;
        float inX = std::abs(p.x - 280) - 7, inZ = std::abs(p.z - 320) - 7;
        // On the road when inside either street (the east-west one runs on past the junction).
        float out = std::min(std::max(inX, 0.f), std::max(inZ, 0.f));
        worst = std::max(worst, out);
    }
    return worst;
}

struct Turn {
    float worstPastKerb = 0;
    float endHeading = 0;
    float speedAtTurnIn = 0;
};

// From the start of Level1 west along the left lane at `kmh`, Left held from the moment the bus's
// middle passes x = turnAt until it faces south, then straight on; a person on the keys.
// `legacy`: the handling before it was made drivable (a 3.5 m/s^2 lock limit, wheels turning at
// 1.6 rad/s, keys at once to full lock), for comparison.
Turn junctionTurn(float kmh, float turnAt, bool legacy = false) {
    LevelWorld l;
    startLevel(l);
    if (legacy) {
        bus(l).maxLateralAcceleration = 3.5f;
        bus(l).steerSpeed = 1.6f;
        auto& in = l.instance<game::VehicleStandardInput>();
        in.keySteerRateSlow = in.keySteerRateFast = in.keySteerReturnRate = 1000;
    }
    Turn r;
    const float ms = kmh / 3.6f;
    bool turning = false, turned = false;
    for (int f = 0; f < 60 * 30; ++f) {
        auto& v = bus(l);
        const engine::Vec3 p = v.transform().position();
        keepSpeed(l, ms);
        if (!turning && !turned && p.x <= turnAt) {
            turning = true;
            r.speedAtTurnIn = v.speed();
        }
        if (turning && std::abs(headingDeg(v)) > 172) turning = false, turned = true;
        hold(l, Key::Left, turning);
        l.frames(1);
        r.worstPastKerb = std::max(r.worstPastKerb, pastKerb(l));
        if (turned && p.z < 320 - 40) break;
    }
    r.endHeading = headingDeg(bus(l));
    return r;
}

}  // namespace

TEST(Handling, AJunctionTurnAtTownSpeedOnTheKeysStaysOnTheRoad) {
    // Left held from a range of turn-in points a person would pick (the bus's middle 8 to 14 m
    // short of the corner of the lanes; the old handling left the road from all but one of them), at the 25
    // and 30 km/h a person drives through town.
    for (float kmh : {25.f, 30.f})
        for (float at : {288.f, 290.f, 292.f}) {
            Turn t = junctionTurn(kmh, at);
            EXPECT_NEAR(t.speedAtTurnIn * 3.6f, kmh, 2.f);
            EXPECT_EQ(t.worstPastKerb, 0.f) << kmh << " km/h, turning in at x = " << at;
            EXPECT_GT(std::abs(t.endHeading), 165.f) << kmh << " km/h, turning in at x = " << at;
        }
    // The same turn on the old handling ran over the kerb: the fault players met.
    EXPECT_GT(junctionTurn(30, 290, true).worstPastKerb, 1.f);
}

TEST(Handling, KeysEaseInSlowerAtSpeedAndBackOutWhileTheStickIsPassedThrough) {
    LevelWorld l;
    startLevel(l);
    auto& in = l.instance<game::VehicleStandardInput>();
    // At a standstill a tenth of a second on Right turns the steer value 0.4 of the way.
    hold(l, Key::Right, true);
    l.frames(6);
    const float standing = in.MySteerInput;
    EXPECT_NEAR(standing, 0.4f, 0.07f);
    l.frames(12);
    EXPECT_EQ(in.MySteerInput, 1.f) << "a held key reaches full lock";
    hold(l, Key::Right, false);
    l.frames(12);
    EXPECT_EQ(in.MySteerInput, 0.f) << "released, the steering comes back to the centre";
    // At 12 m/s the same tap is a smaller correction.
    while (bus(l).speed() < 12) {
        hold(l, Key::Up, true);
        l.frames(1);
    }
    hold(l, Key::Right, true);
    l.frames(6);
    EXPECT_LT(in.MySteerInput, standing * 0.7f);
    EXPECT_GT(in.MySteerInput, 0.1f);
    // The other key first brings the value back through the centre at the return rate.
    hold(l, Key::Right, false);
    hold(l, Key::Left, true);
    l.frames(3);
    EXPECT_LT(in.MySteerInput, 0.1f);
    hold(l, Key::Left, false);
    l.frames(30);
    // A pad's stick is analogue: its value goes straight through.
    l.world.input().setAxis(engine::Axis::Steer, -0.35f);
    l.frames(1);
    EXPECT_FLOAT_EQ(in.MySteerInput, -0.35f);
    l.world.input().setAxis(engine::Axis::Steer, 0);
}

TEST(Recovery, ABusDrivenIntoABuildingReversesFreeWithinThreeSeconds) {
    LevelWorld l;
    startLevel(l);
    auto& v = bus(l);
    auto& physics = engine::PhysicsSystem::of(l.world).physics();
    engine::physics::BodyId self = v.getComponent<engine::Rigidbody>()->body();
    // The tower south of Level1's first street at x = 305, found as the bus would meet it.
    auto wall = physics.raycast({305, 1.5f, 316.5f}, {305, 1.5f, 240}, self);
    ASSERT_TRUE(wall.has_value());
    const float face = wall->point.z;
    // Facing it 10 m off, the bus drives into it, then is held against it with Up and Left (the
    // player's grip on the keys when it got stuck) until it stands.
    v.transform().setPosition({305, 0.6f, face + 16});
    v.transform().setEulerAngles({0, 180, 0});
    l.frames(2);
    hold(l, Key::Up, true);
    l.run(4);
    hold(l, Key::Left, true);
    l.run(2);
    EXPECT_LT(std::abs(v.speed()), 0.5f) << "against the building";
    EXPECT_LT(v.transform().position().z, face + 7.f) << "its nose is at the wall";
    // Down (Left still held): within 3 s the bus has backed 3 m off the wall and rolls on.
    hold(l, Key::Up, false);
    hold(l, Key::Down, true);
    float freedAfter = -1;
    for (int f = 1; f <= 180 && freedAfter < 0; ++f) {
        l.frames(1);
        if (v.transform().position().z > face + 6 + 3) freedAfter = f / 60.f;
    }
    EXPECT_GT(freedAfter, 0) << "still at z = " << v.transform().position().z;
    EXPECT_LT(v.speed(), -0.5f);
}

TEST(Recovery, RPutsTheBusOnTheRouteWhileTheClockAndTheProgressGoOn) {
    LevelWorld l;
    startLevel(l);
    auto& gameplay = l.instance<game::GameplayScript>();
    auto& v = bus(l);
    // Along the first street (the route's first 115 m run west along z = 316.5), 40 m in.
    hold(l, Key::Up, true);
    while (v.transform().position().x > 395 - 40) l.frames(1);
    hold(l, Key::Up, false);
    // Then stuck off the road, nose in the tower south of the street.
    v.transform().setPosition({305, 0.8f, 289});
    v.transform().setEulerAngles({0, 170, 0});
    l.frames(2);
    l.prefs->setInt("totalLevels", 1);
    const float clock = gameplay.currentTime;
    const auto* sceneBefore = &l.world.activeScene();
    l.mark();
    l.world.input().queueKeyTap(Key::R);
    l.frames(3);
    // On the lane where it last was on the route, facing west along it, at rest.
    const engine::Vec3 p = v.transform().position();
    EXPECT_NEAR(p.z, 316.5f, 0.3f);
    EXPECT_GT(p.x, 340.f);
    EXPECT_LT(p.x, 362.f);
    EXPECT_NEAR(headingDeg(v), -90.f, 2.f);
    EXPECT_NEAR(v.speed(), 0.f, 0.05f);
    // Nothing else moved: the same scene, the clock still running, the progress untouched.
    EXPECT_EQ(&l.world.activeScene(), sceneBefore);
    EXPECT_EQ(l.count("scene"), 0);
    EXPECT_EQ(l.count("pref", {{"key", "totalLevels"}}), 0);
    EXPECT_EQ(l.prefs->getInt("totalLevels", 0), 1);
    l.run(1);
    EXPECT_NEAR(gameplay.currentTime, clock - 1 - 3 / 60.f, 0.05f);
    EXPECT_TRUE(game::GameplayScript::isGameStarted);
    EXPECT_FALSE(game::GameplayScript::isGameComplete);
    // Stands on its wheels and drives off.
    hold(l, Key::Up, true);
    l.run(2);
    EXPECT_GT(v.speed(), 2.f);
}

TEST(Recovery, RDoesNothingBeforeTheObjectiveOkWhilePausedOrAtTheEnd) {
    struct Case {
        const char* when;
        std::function<void(LevelWorld&)> setUp;
    } cases[] = {
        {"before OK",
         [](LevelWorld& l) {
             l.prefs->setInt("SelectedMode", 2);
             l.load("Level1");
             l.run(0.5f);
         }},
        {"paused",
         [](LevelWorld& l) {
             startLevel(l);
             l.click("GameplayScript.pausebuttonclicked");
             l.frames(2);
         }},
        {"after the end",
         [](LevelWorld& l) {
             startLevel(l);
             l.instance<game::GameplayScript>().ShowGameOver();
             l.frames(2);
         }},
    };
    for (auto& c : cases) {
        LevelWorld l;
        c.setUp(l);
        auto& v = bus(l);
        v.transform().setPosition({350, 0.8f, 309});
        v.transform().setEulerAngles({0, 150, 0});
        l.frames(2);
        const engine::Vec3 before = v.transform().position();
        l.world.input().queueKeyTap(Key::R);
        l.frames(3);
        EXPECT_LT(glm::length(v.transform().position() - before), 0.5f) << c.when;
    }
}

TEST(Recovery, RInAStuntCoursePressesItsOwnResetButton) {
    LevelWorld l;
    startLevel(l, "Level8");
    auto& v = bus(l);
    ASSERT_TRUE(l.visible("ResetButton")) << "the course has its reset control";
    // On its roof well off the course's route: the course's reset rights it where it lies.
    const engine::Vec3 at = v.transform().position() + engine::Vec3(25, 2, 0);
    v.transform().setPosition(at);
    v.transform().setRotation(glm::angleAxis(glm::radians(180.f), engine::Vec3(0, 0, 1)));
    l.run(1);
    ASSERT_LT(v.transform().up().y, -0.9f);
    const engine::Vec3 lying = v.transform().position();
    l.world.input().queueKeyTap(Key::R);
    l.run(1);
    EXPECT_GT(v.transform().up().y, 0.99f);
    EXPECT_LT(glm::length(engine::Vec3(v.transform().position() - lying) * engine::Vec3(1, 0, 1)), 0.5f)
        << "righted where it lay, not taken back to the route";
    // While the button is off (a jump in the air), R does nothing at all.
    l.object("ResetButton").setActive(false);
    v.transform().setRotation(glm::angleAxis(glm::radians(180.f), engine::Vec3(0, 0, 1)));
    l.run(1);
    l.world.input().queueKeyTap(Key::R);
    l.run(1);
    EXPECT_LT(v.transform().up().y, -0.9f);
}
