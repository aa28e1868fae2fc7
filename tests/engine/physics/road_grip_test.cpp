// A wet road: the world's road grip scales every tyre's grip, so the bus brakes over a longer
// distance and slides when it is turned hard; a dry road (grip 1) drives as before.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "physics_fixture.hpp"

namespace physics_test {
namespace {

constexpr float k50kmh = 50.0f / 3.6f;

struct GripDrive {
    PhysicsWorld w;
    Bus bus;
    explicit GripDrive(float grip) {
        w.setRoadGrip(grip);
        addGround(w);
        bus = addBus(w);
        stepFor(w, 1.0f);
    }
    float speed() const { return w.forwardSpeed(bus.vehicle); }
    Pose pose() const { return w.bodyPose(bus.body); }
    void accelerateTo(float target) {
        w.setVehicleInput(bus.vehicle, {0, 1, 0, 0});
        for (float t = 0; speed() < target && t < 60; t += kFixedStep) w.step();
    }
    /// Full brake from 50 km/h: metres to a stop.
    float brakingDistance() {
        accelerateTo(k50kmh);
        const glm::vec3 start = pose().position;
        w.setVehicleInput(bus.vehicle, {0, 0, 1, 0});
        for (float t = 0; speed() > 0.05f && t < 30; t += kFixedStep) w.step();
        return glm::length(pose().position - start);
    }
    struct Turn {
        float degrees;  // heading change
        int slidSteps;  // physics steps in which a tyre slid (skid under 0.7)
    };
    /// Full lock for 3 s from `v` m/s, coasting.
    Turn hardTurn(float v) {
        accelerateTo(v);
        const glm::vec3 f0 = pose().rotation * glm::vec3(0, 0, 1);
        Turn t{0, 0};
        for (int i = 0; i < 150; ++i) {
            w.setVehicleInput(bus.vehicle, {1, 0, 0, 0});
            w.step();
            float skid = 1;
            for (int k = 0; k < w.wheelCount(bus.vehicle); ++k)
                skid = std::min(skid, w.wheelState(bus.vehicle, k).skid);
            t.slidSteps += skid < 0.7f;
        }
        const glm::vec3 f = pose().rotation * glm::vec3(0, 0, 1);
        t.degrees = glm::degrees(std::acos(std::clamp(glm::dot(f, f0), -1.f, 1.f)));
        return t;
    }
};

}  // namespace

TEST(RoadGrip, AWetRoadBrakesLongerFrom50kmh) {
    const float dry = GripDrive(1.0f).brakingDistance();
    const float wet = GripDrive(0.45f).brakingDistance();
    std::printf("braking from 50 km/h: dry %.1f m, wet (grip 0.45) %.1f m\n", dry, wet);
    EXPECT_LT(dry, 25.0f);
    EXPECT_GT(wet, dry * 1.15f) << "measurably longer";
    EXPECT_LT(wet, dry * 2.5f) << "still a brake";
}

TEST(RoadGrip, TheBusSlidesWhenTurnedHardOnAWetRoad) {
    const auto dry = GripDrive(1.0f).hardTurn(8.0f);
    const auto wet = GripDrive(0.45f).hardTurn(8.0f);
    std::printf(
        "full lock for 3 s from 29 km/h: dry turns %.0f deg (tyres slid in %d of 150 steps), "
        "wet %.0f deg (%d of 150)\n",
        dry.degrees, dry.slidSteps, wet.degrees, wet.slidSteps);
    // The bus's lock is set for a city junction at town speed, so a dry road is near its grip
    // at full lock too (its tyres are at the limit part of the time) and still turns the bus.
    EXPECT_LT(dry.slidSteps, wet.slidSteps - 25) << "a dry road holds better";
    EXPECT_GT(wet.slidSteps, 135) << "the wet tyres slide through the turn";
    EXPECT_LT(wet.degrees, dry.degrees - 15) << "and the bus runs wide";
}

TEST(RoadGrip, NonsenseGripIsIgnored) {
    PhysicsWorld w;
    EXPECT_EQ(w.roadGrip(), 1.0f);
    for (float bad : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        w.setRoadGrip(bad);
        EXPECT_EQ(w.roadGrip(), 1.0f) << bad;
    }
    w.setRoadGrip(0.5f);
    EXPECT_EQ(w.roadGrip(), 0.5f);
}

}  // namespace physics_test
