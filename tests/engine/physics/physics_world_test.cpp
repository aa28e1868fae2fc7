// Bodies, colliders, contact events and determinism of the physics world.
#include <cmath>

#include "physics_fixture.hpp"

namespace physics_test {
namespace {

TEST(PhysicsWorld, BoxFallsAndRestsOnTheGround) {
    PhysicsWorld w;
    ColliderId ground = addGround(w);
    BodyDesc d;
    d.mass = 50;
    // The collider is a 1 m cube, so at rest its centre is 0.5 m above the ground, whose top is at
    // y = 0.
    d.pose.position = {0, 3, 0};
    BodyId box = w.createBody(d).value();
    ColliderDesc c;
    c.body = box;
    ColliderId col = w.createCollider(c).value();
    // Recording after every step lets the recorder see a contact that breaks and forms again,
    // which a look at the end state would miss.
    ContactRecorder rec;
    stepFor(w, 3.0f, &rec);
    EXPECT_NEAR(w.bodyPose(box).position.y, 0.5f, 0.03f);
    EXPECT_LT(glm::length(w.linearVelocity(box)), 0.05f);
    EXPECT_EQ(rec.of(ground, col).collisionEnter, 1) << "resting contact must not flicker";
    EXPECT_EQ(rec.of(ground, col).collisionExit, 0);
}

struct ForceCase {
    const char* name;
    ForceMode mode;
    glm::vec3 value;
    glm::vec3 expectedVelocity;  // after one step, body of 4 kg, no gravity
};

class ForceModes : public ::testing::TestWithParam<ForceCase> {};

// With 4 kg and a step of 0.02 s, a force of 100 gives 100 / 4 * 0.02 = 0.5 m/s and an
// acceleration of 10 gives 0.2 m/s. An impulse of 8 gives 8 / 4 = 2 m/s, and a velocity change is
// added as it is, whatever the mass.
TEST_P(ForceModes, ChangeVelocityAsTheirUnitsSay) {
    const ForceCase& fc = GetParam();
    PhysicsWorld w;
    BodyDesc d;
    d.mass = 4;
    // Without this, gravity would add to the y velocity and hide what the force did.
    d.useGravity = false;
    d.angularDamping = 0;
    BodyId b = w.createBody(d).value();
    w.addForce(b, fc.value, fc.mode);
    w.step();
    glm::vec3 v = w.linearVelocity(b);
    EXPECT_NEAR(v.x, fc.expectedVelocity.x, 1e-4f) << fc.name;
    EXPECT_NEAR(v.y, fc.expectedVelocity.y, 1e-4f) << fc.name;
    EXPECT_NEAR(v.z, fc.expectedVelocity.z, 1e-4f) << fc.name;
    // A force lasts one step only.
    w.step();
    // The speed must stay the same over the second step. A force still acting would add another
    // 0.5 m/s.
    EXPECT_NEAR(glm::length(w.linearVelocity(b) - v), 0.0f, 1e-4f) << fc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ForceModes,
    ::testing::Values(ForceCase{"force", ForceMode::Force, {100, 0, 0}, {100.0f / 4 * kFixedStep, 0, 0}},
                      ForceCase{"acceleration", ForceMode::Acceleration, {0, 0, 10}, {0, 0, 10 * kFixedStep}},
                      ForceCase{"impulse", ForceMode::Impulse, {0, 8, 0}, {0, 2, 0}},
                      ForceCase{"velocity change", ForceMode::VelocityChange, {3, 0, -1}, {3, 0, -1}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in the names of parameterised
        // tests, so the space in "velocity change" has to go.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(PhysicsWorld, KinematicBodyHoldsItsPlacementUntilSwitchedBack) {
    PhysicsWorld w;
    addGround(w);
    BodyDesc d;
    d.mass = 10;
    d.pose.position = {0, 5, 0};
    BodyId b = w.createBody(d).value();
    ColliderDesc c;
    c.body = b;
    w.createCollider(c).value();
    stepFor(w, 0.3f);
    float y = w.bodyPose(b).position.y;
    // The body must really be falling by now, or holding still below would prove nothing.
    ASSERT_LT(y, 5.0f);

    w.setKinematic(b, true);
    w.addForce(b, {0, 1000, 0}, ForceMode::Impulse);  // ignored while kinematic
    w.setLinearVelocity(b, {5, 0, 0});                // ignored too
    stepFor(w, 1.0f);
    // Neither gravity nor the impulse may change the height, and the velocity set above may not
    // change x.
    EXPECT_FLOAT_EQ(w.bodyPose(b).position.y, y);
    EXPECT_FLOAT_EQ(w.bodyPose(b).position.x, 0.0f);

    // Moved from code, it goes there and reports the velocity of the move.
    w.setBodyPose(b, {{1, y, 0}, {1, 0, 0, 0}});
    w.step();
    EXPECT_FLOAT_EQ(w.bodyPose(b).position.x, 1.0f);
    // One metre within a single step of 0.02 s is 50 m/s.
    EXPECT_NEAR(w.linearVelocity(b).x, 1.0f / kFixedStep, 1e-2f);

    w.setKinematic(b, false);
    stepFor(w, 2.0f);
    // Only the height is checked. Even if the body kept the 50 m/s of its move, two seconds would
    // take it 100 m, still well on the 4 km slab.
    EXPECT_NEAR(w.bodyPose(b).position.y, 0.5f, 0.03f);
}

TEST(PhysicsWorld, BadDescriptionsAreRefusedWithAReason) {
    PhysicsWorld w;
    BodyDesc negative;
    negative.mass = -1;
    // checkBody returns the reason as text, and an empty text means that the description is fine.
    // Creation must refuse with the same reason in its error.
    EXPECT_NE(checkBody(negative).find("mass"), std::string::npos);
    EXPECT_NE(w.createBody(negative).error().find("mass"), std::string::npos)
        << "the refusal keeps the reason";
    // Every ordered comparison with NaN is false, so a test for a mass of zero or less would not
    // catch it by itself.
    BodyDesc nan;
    nan.mass = std::nanf("");
    EXPECT_FALSE(checkBody(nan).empty());

    // One bad axis is enough to refuse a box, be it zero, negative or not a number. The reason
    // names the box by its index.
    for (glm::vec3 size : {glm::vec3(0, 1, 1), glm::vec3(1, -2, 1), glm::vec3(1, 1, std::nanf(""))}) {
        ColliderDesc c;
        c.boxes = {Box{{0, 0, 0}, size}};
        EXPECT_NE(checkCollider(c).find("box 0"), std::string::npos);
        EXPECT_NE(w.createCollider(c).error().find("box 0"), std::string::npos);
    }
    // A collider with no boxes at all is refused as well.
    ColliderDesc none;
    none.boxes.clear();
    EXPECT_FALSE(checkCollider(none).empty());

    // Calls with dead handles do nothing.
    BodyId dead;
    w.setKinematic(dead, true);
    w.addForce(dead, {1, 1, 1});
    EXPECT_EQ(w.mass(dead), 0.0f);
    ColliderId col = addGround(w);
    // New boxes go through the same kind of check as at creation, and the refusal comes back as
    // false.
    EXPECT_FALSE(w.setBoxes(col, {Box{{0, 0, 0}, {0, 0, 0}}}));
    w.removeCollider(col);
    // Enabling a removed collider must not bring it back.
    w.setEnabled(col, true);
    EXPECT_FALSE(w.isAlive(col));

    // Creation against a dead or busy body fails with the reason, and a stale handle stays stale
    // when its slot is reused.
    BodyDesc d;
    BodyId gone = w.createBody(d).value();
    w.removeBody(gone);
    BodyId reused = w.createBody(d).value();
    // Both handles have the same index, yet only the new one is alive. The index alone therefore
    // never tells whether a handle is still good.
    EXPECT_EQ(reused.index, gone.index);
    EXPECT_FALSE(w.isAlive(gone));
    ColliderDesc onGone;
    onGone.body = gone;
    EXPECT_NE(w.createCollider(onGone).error().find("body"), std::string::npos);
    EXPECT_NE(w.createVehicle(gone).error().find("gone"), std::string::npos);
    // A body carries at most one vehicle, so the first call succeeds and the second is refused.
    ASSERT_TRUE(w.createVehicle(reused).ok());
    EXPECT_NE(w.createVehicle(reused).error().find("already"), std::string::npos);
}

// A kinematic box carried through a static trigger at 5 m/s, moved from code as a path follower does.
struct SweepResult {
    ContactRecorder rec;
    ColliderId mover, trigger;
};

// The world ends with this function. The handles returned with the record serve only as keys to
// look up the counted pairs.
SweepResult sweepThroughTrigger(bool triggerEnabled) {
    SweepResult r;
    PhysicsWorld w;
    addGround(w);
    r.trigger = addStaticTrigger(w, {0, 1, 0}, {4, 2, 4}, triggerEnabled);
    BodyDesc d;
    d.kinematic = true;
    d.pose.position = {-10, 1, 0};
    BodyId car = w.createBody(d).value();
    ColliderDesc c;
    c.body = car;
    // The box is 1.4 m high around y = 1, so its underside stays 0.3 m above the ground.
    c.boxes = {Box{{0, 0, 0}, {1.8f, 1.4f, 4}}};
    r.mover = w.createCollider(c).value();
    // The body starts at x = -10 and moves 0.1 m per step, so the last pose is x = 9.9, well clear
    // of the trigger on the far side. Working each pose out from i keeps rounding errors from
    // adding up.
    for (int i = 0; i < 200; ++i) {
        w.setBodyPose(car, {{-10 + 5.0f * kFixedStep * float(i), 1, 0}, {1, 0, 0, 0}});
        w.step();
        r.rec.record(w);
    }
    return r;
}

TEST(PhysicsWorld, KinematicBodyThroughTriggerEntersAndExitsOnce) {
    // The half widths 2 and 0.9 add up to 2.9, so the boxes overlap from x = -2.9 to 2.9.
    SweepResult r = sweepThroughTrigger(true);
    auto c = r.rec.of(r.mover, r.trigger);
    EXPECT_EQ(c.enter, 1);
    EXPECT_EQ(c.exit, 1);
    // 5.8 m of overlap at 5 m/s: about 58 steps of stay.
    EXPECT_NEAR(c.stay, 58, 3);
    EXPECT_EQ(c.collisionEnter, 0);
}

TEST(PhysicsWorld, DisabledTriggerReportsNothing) {
    SweepResult r = sweepThroughTrigger(false);
    auto c = r.rec.of(r.mover, r.trigger);
    EXPECT_EQ(c.enter + c.stay + c.exit, 0);
}

/// A unit box on a kinematic body, placed inside a 4 m static trigger.
struct BoxInTrigger {
    ColliderId trigger;
    BodyId body;
    ColliderId box;
};
// The body stays at the origin, the trigger's centre, so the two overlap from the first step
// without anything having to move.
BoxInTrigger kinematicBoxInTrigger(PhysicsWorld& w) {
    ColliderId trigger = addStaticTrigger(w, {0, 0, 0}, {4, 4, 4});
    BodyDesc d;
    d.kinematic = true;
    BodyId b = w.createBody(d).value();
    ColliderDesc c;
    c.body = b;
    return {trigger, b, w.createCollider(c).value()};
}

TEST(PhysicsWorld, SwitchingAColliderOffInsideExitsAndOnAgainEnters) {
    PhysicsWorld w;
    auto [trigger, b, box] = kinematicBoxInTrigger(w);
    ContactRecorder rec;
    stepFor(w, 0.1f, &rec);
    ASSERT_EQ(rec.of(box, trigger).enter, 1);

    // The switch itself records nothing here. The exit is picked up from the events of the steps
    // that follow.
    w.setEnabled(box, false);
    stepFor(w, 0.1f, &rec);
    EXPECT_EQ(rec.of(box, trigger).exit, 1);
    EXPECT_EQ(w.contactCount(), 0u);

    // The box has not moved, yet being switched on inside the trigger counts as a new enter, the
    // second for this pair.
    w.setEnabled(box, true);
    stepFor(w, 0.1f, &rec);
    EXPECT_EQ(rec.of(box, trigger).enter, 2);

    // The trigger itself switched off ends the contact too.
    w.setEnabled(trigger, false);
    w.step();
    rec.record(w);
    EXPECT_EQ(rec.of(box, trigger).exit, 2);
}

TEST(PhysicsWorld, RemovedBodyExitsAndIsNotReportedAgain) {
    PhysicsWorld w;
    auto [trigger, b, box] = kinematicBoxInTrigger(w);
    ContactRecorder rec;
    stepFor(w, 0.1f, &rec);
    // Both removals happen between steps, so the exit arrives in the next step's events with a
    // handle that is already dead. The recorder still finds the pair, because it compares handles
    // without asking the world.
    w.removeCollider(box);
    w.removeBody(b);
    w.step();
    rec.record(w);
    EXPECT_EQ(rec.of(box, trigger).exit, 1);
    EXPECT_FALSE(w.isAlive(box)) << "receivers must check the side that is gone";
    // Ten more steps must not repeat the exit.
    stepFor(w, 0.2f, &rec);
    EXPECT_EQ(rec.of(box, trigger).exit, 1);
    EXPECT_EQ(w.contactCount(), 0u);
}

TEST(PhysicsWorld, CompoundBoxesReportTheirOwnCollider) {
    PhysicsWorld w;
    ColliderId trigger = addStaticTrigger(w, {5, 0.5f, 0}, {1, 1, 1});
    BodyDesc d;
    d.kinematic = true;
    BodyId b = w.createBody(d).value();
    // An L of two boxes in one collider, a separate box elsewhere on the same body.
    ColliderDesc l;
    l.body = b;
    // The second box lies exactly on the trigger at x = 5 and the first is 4 m short of it. The
    // contact has to be reported under the collider that holds the box, not under the other
    // collider of the same body at x = -5.
    l.boxes = {Box{{0, 0.5f, 0}, {1, 1, 1}}, Box{{5, 0.5f, 0}, {1, 1, 1}}};
    ColliderId lCol = w.createCollider(l).value();
    ColliderDesc other;
    other.body = b;
    other.pose.position = {-5, 0.5f, 0};
    ColliderId otherCol = w.createCollider(other).value();
    ContactRecorder rec;
    stepFor(w, 0.1f, &rec);
    EXPECT_EQ(rec.of(lCol, trigger).enter, 1);
    EXPECT_EQ(rec.of(otherCol, trigger).enter, 0);
    // The body has no support, so an unchanged pose shows that a kinematic body neither falls nor
    // is pushed.
    EXPECT_EQ(w.bodyPose(b).position, glm::vec3(0.0f));
}

TEST(PhysicsWorld, TriggerOnAMovingBodyFollowsIt) {
    PhysicsWorld w;
    ColliderId wall = addStaticTrigger(w, {0, 0, 20}, {10, 10, 1});
    BodyDesc d;
    d.kinematic = true;
    BodyId b = w.createBody(d).value();
    ColliderDesc sensor;
    sensor.body = b;
    sensor.isTrigger = true;
    sensor.pose.position = {0, 0, 3};  // 3 m ahead of the body
    ColliderId s = w.createCollider(sensor).value();
    ContactRecorder rec;
    float z = 0;
    // The limit of 30 ends the loop if the enter never comes, and the check on z then fails
    // instead of the test hanging.
    while (rec.of(s, wall).enter == 0 && z < 30) {
        z += 0.1f;
        w.setBodyPose(b, {{0, 0, z}, {1, 0, 0, 0}});
        w.step();
        rec.record(w);
    }
    // The sensor's far face (z + 3.5) meets the wall's near face (19.5) at z = 16.
    EXPECT_NEAR(z, 16.0f, 0.25f);
}

// Same start, same inputs: the same trajectory, to the bit.
std::vector<glm::vec3> drivenTrajectory() {
    // Each run builds its own world, so nothing can carry over from the first to the second.
    PhysicsWorld w;
    addGround(w);
    for (int i = 0; i < 6; ++i) {
        BodyDesc d;
        d.mass = 200;
        // Six loose 1 m cubes are stacked with gaps of 1 cm, so they drop and settle on each
        // other. That gives the solver contacts between several bodies, where a varying order of
        // work would show.
        d.pose.position = {6, 0.5f + 1.01f * float(i), 20};
        BodyId b = w.createBody(d).value();
        ColliderDesc c;
        c.body = b;
        w.createCollider(c).value();
    }
    Bus bus = addBus(w);
    std::vector<glm::vec3> out;
    // 600 steps are 12 s. The first input swings with the sine of the time, and the third goes
    // from 0 to 1 after 8 s, so the run covers more than steady driving.
    for (int i = 0; i < 600; ++i) {
        float t = float(i) * kFixedStep;
        w.setVehicleInput(bus.vehicle, {std::sin(t), 1.0f, t > 8 ? 1.0f : 0.0f, 0});
        w.step();
        // Each step adds two entries, the position and then the velocity, so sample i belongs to
        // step i / 2.
        out.push_back(w.bodyPose(bus.body).position);
        out.push_back(w.linearVelocity(bus.body));
    }
    return out;
}

TEST(PhysicsWorld, SameInputsGiveTheSameTrajectory) {
    std::vector<glm::vec3> a = drivenTrajectory();
    std::vector<glm::vec3> b = drivenTrajectory();
    ASSERT_EQ(a.size(), b.size());
    // Floats are compared exactly on purpose, and the test stops at the first difference, which is
    // the one that tells where the runs parted.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "diverged at sample " << i;
    // The last position is the second entry from the end. Without this check two buses that never
    // moved would also pass as equal.
    EXPECT_GT(glm::length(a[a.size() - 2]), 10.0f) << "the bus should have gone somewhere";
}

TEST(PhysicsWorld, RaycastSeesSolidsButNotTriggers) {
    PhysicsWorld w;
    addGround(w);
    addStaticTrigger(w, {0, 2, 0}, {4, 1, 4});
    // The arguments are two end points, not a start and a direction. The line passes through the
    // trigger between y = 2.5 and 1.5 and must go on to the ground, 10 m from the start.
    auto hit = w.raycast({0, 10, 0}, {0, -10, 0});
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-3f);
    EXPECT_NEAR(hit->distance, 10.0f, 1e-3f);
    // This line ends at y = 5, above everything solid, so there is nothing to hit.
    EXPECT_FALSE(w.raycast({0, 10, 0}, {0, 5, 0}).has_value());
}

// No step is taken in this test, so the bus stays where it was put and the queries have to see
// colliders that were only just created.
TEST(PhysicsWorld, ASweptBallMeetsWhatARayWouldSlipPast) {
    PhysicsWorld w;
    // A pole 0.2 m thick standing at x = 0 on the ground, a trigger volume beside it, and a bus.
    ColliderDesc pole;
    pole.boxes = {Box{{0, 2, 0}, {0.2f, 4, 0.2f}}};
    w.createCollider(pole).value();
    addStaticTrigger(w, {5, 2, 0}, {2, 2, 2});
    Bus bus = addBus(w, {{0, 0, 20}, {1, 0, 0, 0}});
    // A radius of 0 stands for a plain ray. The pole's side is at x = 0.1, so a line at x = 0.4
    // passes 0.3 m from it and one at 0.7 passes 0.6 m away. A ball that already overlaps the pole
    // at its start reports no hit. The bus is 12 m long, so from 10 m away its near face leaves 10
    // - 6 - 0.5 = 3.5 m.
    struct Case {
        const char* what;
        glm::vec3 from, to;
        float radius;
        bool hits;
        float distance;
    } cases[] = {
        {"a ray 0.3 m beside the pole", {0.4f, 2, -5}, {0.4f, 2, 5}, 0, false, 0},
        {"a 0.5 m ball on the same line", {0.4f, 2, -5}, {0.4f, 2, 5}, 0.5f, true, 5 - 0.1f - 0.5f},
        {"a ball passing 0.6 m off", {0.7f, 2, -5}, {0.7f, 2, 5}, 0.5f, false, 0},
        {"a ball through the trigger", {5, 2, -5}, {5, 2, 5}, 0.5f, false, 0},
        {"a ball starting against the pole", {0.4f, 2, 0}, {0.4f, 2, 5}, 0.5f, false, 0},
        {"a ball at the bus", {0, 2, 10}, {0, 2, 30}, 0.5f, true, 10 - 6 - 0.5f},
    };
    for (const Case& c : cases) {
        auto hit = c.radius > 0 ? w.sphereCast(c.from, c.to, c.radius) : w.raycast(c.from, c.to);
        EXPECT_EQ(hit.has_value(), c.hits) << c.what;
        // The distance is compared only when a hit was both expected and found, as there is
        // nothing to read otherwise.
        if (hit && c.hits) EXPECT_NEAR(hit->distance, c.distance, 0.05f) << c.what;
    }
    // Ignoring the bus, the ball goes by.
    EXPECT_FALSE(w.sphereCast({0, 2, 10}, {0, 2, 30}, 0.5f, bus.body).has_value());
    // Inside a solid, or within the radius of one; never inside a trigger.
    EXPECT_TRUE(w.insideSolid({0.05f, 1, 0}));
    // The point is 0.3 m from the pole's side, so it is outside by itself but within a radius of
    // 0.5 m, as the next line shows.
    EXPECT_FALSE(w.insideSolid({0.4f, 1, 0}));
    EXPECT_TRUE(w.insideSolid({0.4f, 1, 0}, 0.5f));
    EXPECT_FALSE(w.insideSolid({5, 2, 0}));
    EXPECT_TRUE(w.insideSolid({0, 1.5f, 20}));
    // A sweep of no length that starts inside the pole also reports no hit, so overlap has to be
    // asked for with insideSolid.
    EXPECT_FALSE(w.sphereCast({0, 2, 0}, {0, 2, 0}, 0.5f).has_value());
}

}  // namespace
}  // namespace physics_test
