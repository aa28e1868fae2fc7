// The city bus on flat ground: how it accelerates, brakes, reverses, turns, freezes and is reset.
#include <cmath>
#include <functional>

#include "physics_fixture.hpp"

namespace physics_test {
namespace {

// The division turns km/h into m/s: 50 / 3.6 is about 13.9 m/s, the unit that forwardSpeed works
// in.
constexpr float k50kmh = 50.0f / 3.6f;

// One world with flat ground and a bus that has already settled. The ground goes in before the bus
// and a second is stepped before the constructor returns, so each case starts from rest on the
// springs rather than from a drop.
struct Drive {
    PhysicsWorld w;
    Bus bus;
    Drive() {
        addGround(w);
        bus = addBus(w);
        stepFor(w, 1.0f);  // settle on the springs
    }
    float speed() const { return w.forwardSpeed(bus.vehicle); }
    Pose pose() const { return w.bodyPose(bus.body); }
    // The body's own up axis in world space. Its y is the cosine of the tilt: 0.999 is under 3
    // degrees, 0.97 about 14, and 0 means lying on a side.
    glm::vec3 up() const { return pose().rotation * glm::vec3(0, 1, 0); }
    /// Full throttle until `target` m/s; returns the seconds it took (or 60 when never).
    float accelerateTo(float target) {
        // The input order is steer, throttle, brake, handbrake. The world keeps the last input, so
        // the throttle is still down when this returns and the caller must set the next input
        // itself.
        w.setVehicleInput(bus.vehicle, {0, 1, 0, 0});
        float t = 0;
        // The time limit ends the loop for a bus that never gets there. The result is then about
        // 60, which fails a caller's upper limit instead of hanging the test.
        while (speed() < target && t < 60) {
            w.step();
            t += kFixedStep;
        }
        return t;
    }
};

// The name also becomes the test's suffix, so it must be unique in the table and use only letters,
// digits and underscores.
struct DriveCase {
    const char* name;
    std::function<void(Drive&)> run;
};

class DriveOnFlatGround : public ::testing::TestWithParam<DriveCase> {};

// Each case builds its own Drive, which lives until run returns, so no speed, input or collider
// carries over from one case to the next.
TEST_P(DriveOnFlatGround, Case) { GetParam().run(*std::make_unique<Drive>()); }

const DriveCase kDriveCases[] = {
    {"settles_level_and_at_rest",
     [](Drive& d) {
         EXPECT_NEAR(d.speed(), 0.0f, 0.01f);
         EXPECT_GT(d.up().y, 0.999f);
         EXPECT_NEAR(d.pose().position.y, 0.0f, 0.05f) << "the body frame sits on the road";
         for (int i = 0; i < d.w.wheelCount(d.bus.vehicle); ++i)
             EXPECT_TRUE(d.w.wheelState(d.bus.vehicle, i).onGround);
     }},
    {"full_throttle_10s_is_in_the_speed_band",
     [](Drive& d) {
         d.w.setVehicleInput(d.bus.vehicle, {0, 1, 0, 0});
         stepFor(d.w, 10.0f);
         // 0 to 50 km/h in 8 to 12 s: after 10 s the bus is within that band around 50 km/h.
         EXPECT_GT(d.speed(), k50kmh * 8.0f / 10.0f);
         // In numbers the band is 13.9 * 0.8 = 11.1 m/s up to 13.9 * 1.2 = 16.7 m/s.
         EXPECT_LT(d.speed(), k50kmh * 12.0f / 10.0f);
         EXPECT_GT(d.up().y, 0.99f);
     }},
    {"zero_to_50_kmh_takes_8_to_12_s",
     [](Drive& d) {
         float t = d.accelerateTo(k50kmh);
         EXPECT_GE(t, 8.0f);
         EXPECT_LE(t, 12.0f);
     }},
    {"top_speed_is_about_25_ms",
     [](Drive& d) {
         d.w.setVehicleInput(d.bus.vehicle, {0, 1, 0, 0});
         stepFor(d.w, 50.0f);
         EXPECT_GT(d.speed(), 23.0f);
         EXPECT_LT(d.speed(), 25.5f);
     }},
    {"brakes_from_50_kmh_within_25_m",
     [](Drive& d) {
         d.accelerateTo(k50kmh);
         // Taken after the run-up, so only the braking counts. With no steering, the straight line
         // between the two positions is the distance driven.
         glm::vec3 start = d.pose().position;
         d.w.setVehicleInput(d.bus.vehicle, {0, 0, 1, 0});
         float t = 0;
         while (d.speed() > 0.05f && t < 20) {
             d.w.step();
             t += kFixedStep;
         }
         float distance = glm::length(d.pose().position - start);
         EXPECT_LT(distance, 25.0f);
         // Stopping from 13.9 m/s in 10 to 25 m means an average deceleration between about 9.6
         // and 3.9 m/s², from v² / (2 * distance).
         EXPECT_GT(distance, 10.0f) << "a bus does not stop like a wall";
         stepFor(d.w, 2.0f);
         EXPECT_NEAR(d.speed(), 0.0f, 0.05f) << "held still by the brake";
     }},
    {"reverse_gives_a_negative_speed",
     [](Drive& d) {
         // Negative throttle drives backwards; no separate gear is set.
         d.w.setVehicleInput(d.bus.vehicle, {0, -1, 0, 0});
         stepFor(d.w, 4.0f);
         EXPECT_LT(d.speed(), -2.0f);
         glm::vec3 fwd = d.pose().rotation * glm::vec3(0, 0, 1);
         // Checks the sign of forwardSpeed against the body's velocity along its own +z, which is
         // the forward axis.
         EXPECT_LT(glm::dot(d.w.linearVelocity(d.bus.body), fwd), 0.0f);
         // The reverse throttle is still held, so after 24 s in all the bus has had time to reach
         // its limit.
         stepFor(d.w, 20.0f);
         EXPECT_GT(d.speed(), -7.5f) << "reverse is governed";
     }},
    {"kinematic_bus_holds_its_placement_under_throttle",
     [](Drive& d) {
         Pose before = d.pose();
         d.w.setKinematic(d.bus.body, true);
         d.w.setVehicleInput(d.bus.vehicle, {1, 1, 0, 0});
         stepFor(d.w, 3.0f);
         // Exact equality on purpose: a kinematic body must not drift at all, even with steering
         // and throttle applied.
         EXPECT_EQ(d.pose().position, before.position);
         EXPECT_NEAR(d.speed(), 0.0f, 1e-6f);
         d.w.setKinematic(d.bus.body, false);
         // No new input is set here. The steer and throttle given while the body was kinematic
         // must still be in force and start to move it.
         stepFor(d.w, 3.0f);
         EXPECT_GT(d.speed(), 2.0f) << "driving resumes when switched back";
     }},
    {"reset_rights_a_bus_on_its_side_where_it_is",
     [](Drive& d) {
         Pose side;
         side.position = {30, 1.25f, -12};
         // The right-hand factor applies first: a 40 degree yaw, then a 90 degree roll about the
         // world's z. The yaw leaves the up axis alone and the roll lays it flat, so up().y starts
         // at 0.
         side.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)) *
                         glm::angleAxis(glm::radians(40.0f), glm::vec3(0, 1, 0));
         d.w.setBodyPose(d.bus.body, side);
         stepFor(d.w, 2.0f);
         ASSERT_LT(d.up().y, 0.2f) << "lying on its side";
         // Read after the bus has come to rest, because the reset must keep the place where it
         // lies, not the one it was put at.
         glm::vec3 lying = d.pose().position;
         d.w.resetVehicle(d.bus.vehicle);
         stepFor(d.w, 2.0f);
         EXPECT_GT(d.up().y, 0.999f);
         EXPECT_NEAR(d.pose().position.x, lying.x, 0.5f);
         EXPECT_NEAR(d.pose().position.z, lying.z, 0.5f);
         EXPECT_NEAR(d.pose().position.y, 0.0f, 0.05f);
         EXPECT_NEAR(d.speed(), 0.0f, 0.05f);
         d.w.setVehicleInput(d.bus.vehicle, {0, 1, 0, 0});
         stepFor(d.w, 2.0f);
         EXPECT_GT(d.speed(), 1.0f) << "drivable after the reset";
     }},
    {"full_lock_at_city_speed_turns_right_without_tipping",
     [](Drive& d) {
         d.accelerateTo(12.0f);
         d.w.setVehicleInput(d.bus.vehicle, {1, 0.6f, 0, 0});
         float minUp = 1, heading0 = 0;
         glm::vec3 f0 = d.pose().rotation * glm::vec3(0, 0, 1);
         // atan2(x, z) is 0 when facing +z and grows towards +x. The difference below is not
         // wrapped, so it is read after 2 s, before the heading can jump from pi to -pi.
         heading0 = std::atan2(f0.x, f0.z);
         for (int i = 0; i < 100; ++i) {  // 2 s: less than half a circle
             d.w.step();
             minUp = std::min(minUp, d.up().y);
         }
         glm::vec3 f = d.pose().rotation * glm::vec3(0, 0, 1);
         EXPECT_GT(std::atan2(f.x, f.z) - heading0, 0.3f) << "positive steer turns towards +x";
         // Another 8 s of the same turn. The heading is no longer compared, only the tilt, the
         // speed and the wheel contacts.
         for (int i = 0; i < 400; ++i) {
             d.w.step();
             minUp = std::min(minUp, d.up().y);
         }
         EXPECT_GT(minUp, 0.97f) << "rolls only a little";
         EXPECT_GT(d.speed(), 5.0f) << "keeps rolling forward, no spin";
         for (int i = 0; i < d.w.wheelCount(d.bus.vehicle); ++i)
             EXPECT_TRUE(d.w.wheelState(d.bus.vehicle, i).onGround) << "wheel " << i;
     }},
    {"slalom_at_city_speed_stays_upright",
     [](Drive& d) {
         d.accelerateTo(13.0f);
         float minUp = 1;
         for (int i = 0; i < 750; ++i) {
             // Integer division numbers the stretches: steps 0 to 74 give 0 and steer right, 75 to
             // 149 give 1 and steer left, ten stretches in all.
             float steer = (i / 75) % 2 ? -1.0f : 1.0f;  // full lock, switching every 1.5 s
             d.w.setVehicleInput(d.bus.vehicle, {steer, 0.5f, 0, 0});
             d.w.step();
             minUp = std::min(minUp, d.up().y);
         }
         EXPECT_GT(minUp, 0.97f);
         EXPECT_GT(d.speed(), 5.0f);
     }},
    {"nan_inputs_count_as_zero",
     [](Drive& d) {
         float nan = std::nanf("");
         d.w.setVehicleInput(d.bus.vehicle, {nan, nan, nan, nan});
         VehicleInput in = d.w.vehicleInput(d.bus.vehicle);
         EXPECT_EQ(in.steer, 0.0f);
         EXPECT_EQ(in.throttle, 0.0f);
         EXPECT_EQ(in.brake, 0.0f);
         EXPECT_EQ(in.handbrake, 0.0f);
         // Stepping matters here: a NaN that got past the setter would spread into the speed and
         // the position.
         stepFor(d.w, 2.0f);
         EXPECT_NEAR(d.speed(), 0.0f, 0.01f);
         EXPECT_TRUE(std::isfinite(d.pose().position.x));
         d.w.setVehicleInput(d.bus.vehicle, {5, 7, -3, 2});  // clamped to range
         in = d.w.vehicleInput(d.bus.vehicle);
         // So {5, 7, -3, 2} must read back as {1, 1, 0, 1}: steer, throttle and handbrake stop at
         // their upper limit, the brake at its lower one.
         EXPECT_EQ(in.steer, 1.0f);
         EXPECT_EQ(in.throttle, 1.0f);
         EXPECT_EQ(in.brake, 0.0f);
         EXPECT_EQ(in.handbrake, 1.0f);
     }},
    {"climbs_a_15cm_kerb_at_walking_pace",
     [](Drive& d) {
         // A pavement slab 0.15 m high whose edge is 2 m ahead of the nose, met square on.
         ColliderDesc kerb;
         // Centre and full size: z runs from 24 - 16 = 8 to 24 + 16 = 40, and the top is at 0.075
         // + 0.075 = 0.15 m.
         kerb.boxes = {Box{{0, 0.075f, 8 + 16}, {40, 0.15f, 32}}};
         d.w.createCollider(kerb).value();
         for (int i = 0; i < 50 * 12; ++i) {
             // Full throttle below 1.5 m/s and none above, chosen again at each step, holds a
             // walking pace and still gives full drive when the kerb slows the bus.
             d.w.setVehicleInput(d.bus.vehicle, {0, d.speed() < 1.5f ? 1.f : 0.f, 0, 0});
             d.w.step();
         }
         // The body's origin must be past z = 12.4, which is 4.4 m beyond the kerb's edge.
         EXPECT_GT(d.pose().position.z, 8 + 2.4f + 2) << "the rear wheels are up on the pavement too";
         EXPECT_NEAR(d.pose().position.y, 0.15f, 0.05f);
         // A wheel centre at 0.65 m is 0.5 m above the slab's top, so a wheel left down on the
         // road would fail.
         for (int i = 0; i < d.w.wheelCount(d.bus.vehicle); ++i)
             EXPECT_NEAR(d.w.wheelState(d.bus.vehicle, i).pose.position.y, 0.65f, 0.05f) << "wheel " << i;
     }},
    {"handling_changes_while_driving_and_bad_values_are_ignored",
     [](Drive& d) {
         // Full lock at 12 m/s, the lock left wide: how far the heading turns in a second tells
         // the sideways grip the tyres found. Wet tyres slide and turn the bus far less.
         auto turned = [&](float grip) {
             // A fresh bus for each grip, so both runs start alike and d keeps its own handling
             // for the check further down.
             Drive e;
             VehicleHandling h = e.w.vehicleHandling(e.bus.vehicle);
             h.tyreGrip = grip;
             h.maxLateralAcceleration = 50;
             e.w.setVehicleHandling(e.bus.vehicle, h);
             e.accelerateTo(12.0f);
             auto yaw = [&] {
                 glm::vec3 f = e.pose().rotation * glm::vec3(0, 0, 1);
                 return std::atan2(f.x, f.z);
             };
             e.w.setVehicleInput(e.bus.vehicle, {1, 0, 0, 0});
             // Half a second for the steering to take effect before the first heading is read.
             stepFor(e.w, 0.5f);
             float from = yaw();
             stepFor(e.w, 1.0f);
             // remainder brings the difference into -pi to pi, so passing the jump in atan2 does
             // no harm: from 3.0 to -3.0 is -6.0, which becomes 0.28 rad.
             return std::abs(std::remainder(yaw() - from, 2 * 3.14159265f));
         };
         EXPECT_LT(turned(0.35f), turned(1.1f) * 0.6f);
         // One of each kind: NaN, negative, zero and infinite. Unlike the driver's inputs, which
         // are clamped, a bad handling value must leave the old one in place.
         VehicleHandling bad{std::nanf(""), -1, 0, INFINITY};
         VehicleHandling before = d.w.vehicleHandling(d.bus.vehicle);
         d.w.setVehicleHandling(d.bus.vehicle, bad);
         VehicleHandling after = d.w.vehicleHandling(d.bus.vehicle);
         EXPECT_EQ(after.maxSteerAngle, before.maxSteerAngle);
         EXPECT_EQ(after.maxLateralAcceleration, before.maxLateralAcceleration);
         EXPECT_EQ(after.steerSpeed, before.steerSpeed);
         EXPECT_EQ(after.tyreGrip, before.tyreGrip);
     }},
    {"handbrake_holds_the_bus",
     [](Drive& d) {
         d.accelerateTo(8.0f);
         d.w.setVehicleInput(d.bus.vehicle, {0, 0, 0, 1});
         stepFor(d.w, 5.0f);
         EXPECT_NEAR(d.speed(), 0.0f, 0.1f);
     }},
};

// The generator puts the case's name in place of an index, so a failing case can be read and
// filtered by name.
INSTANTIATE_TEST_SUITE_P(Bus, DriveOnFlatGround, ::testing::ValuesIn(kDriveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BusThroughTrigger, OneEnterAndOneExit) {
    // enters is also the expected number of exits, since a bus that drives right through must
    // leave as often as it came in.
    struct Case {
        bool enabled;
        int enters;
    };
    for (Case c : {Case{true, 1}, Case{false, 0}}) {
        Drive d;
        ColliderId gate = addStaticTrigger(d.w, {0, 2, 40}, {8, 4, 3}, c.enabled);
        ContactRecorder rec;
        d.w.setVehicleInput(d.bus.vehicle, {0, 1, 0, 0});
        stepFor(d.w, 14.0f, &rec);
        // Without this, a bus that stopped short would make the disabled gate's zero counts pass
        // for the wrong reason.
        ASSERT_GT(d.pose().position.z, 60.0f) << "drove through";
        auto n = rec.of(d.bus.collider, gate);
        EXPECT_EQ(n.enter, c.enters) << "enabled " << c.enabled;
        EXPECT_EQ(n.exit, c.enters) << "enabled " << c.enabled;
        // The pair must be reported as a trigger and not as a collision as well.
        EXPECT_EQ(n.collisionEnter, 0);
        EXPECT_GT(d.speed(), 10.0f) << "a trigger does not hold the bus back";
    }
}

TEST(BusThroughTrigger, SwitchingTheBusColliderOffInsideGivesAnExit) {
    Drive d;
    ColliderId bay = addStaticTrigger(d.w, {0, 2, 15}, {6, 4, 20});
    ContactRecorder rec;
    d.w.setVehicleInput(d.bus.vehicle, {0, 0.5f, 0, 0});
    // Stepped by hand because the loop looks at the recorder between steps. The distance limit
    // ends it if no enter comes, and the assertion after it then fails.
    while (rec.of(d.bus.collider, bay).enter == 0 && d.pose().position.z < 30) {
        d.w.step();
        rec.record(d.w);
    }
    ASSERT_EQ(rec.of(d.bus.collider, bay).enter, 1);
    stepFor(d.w, 0.5f, &rec);
    // The bus is still inside the bay here, so the exit has to come from the switch and not from
    // driving out.
    d.w.setEnabled(d.bus.collider, false);
    stepFor(d.w, 0.2f, &rec);
    EXPECT_EQ(rec.of(d.bus.collider, bay).exit, 1);
    EXPECT_GT(d.up().y, 0.99f) << "the bus still stands on its wheels";
}

}  // namespace
}  // namespace physics_test
