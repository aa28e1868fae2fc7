// The "camera" step points the follow camera for a picture: after a named object, or from a fixed
// eye at a place, and fails with the reason on a step that cannot be done.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/core/world.hpp"
#include "engine/physics/follow_camera.hpp"
#include "tools/scenario/scenario_runner.hpp"

using engine::Vec3;

namespace {

// Builds a small world with a bus tagged Player, a car at (40, 0, 10) and a follow camera aimed at
// the bus, so a test can tell from the camera's target and position whether a step took hold.
// run() makes a new runner for its steps but keeps the same world, so a second call starts from
// the view the first one left. The tests then read the outcome through eye(), looking() and
// towards().
struct Stage {
    engine::World w;
    engine::FollowCamera* cam = nullptr;
    engine::GameObject* car = nullptr;
    Stage() {
        auto* bus = w.createObject("Bus");
        bus->setTag("Player");
        car = w.createObject("QueueCar");
        car->transform().setPosition({40, 0, 10});
        auto* eye = w.createObject("Main Camera");
        cam = eye->addComponent<engine::FollowCamera>();
        cam->collide = false;  // no physics here: nothing to keep clear of
        cam->rotationDamping = cam->heightDamping = 50;
        cam->setTarget(bus);
    }
    /// Runs `steps` to the end; "" or the runner's failure.
    std::string run(const std::string& steps) {
        tools::ScenarioRunner r(w);
        r.out = [](const std::string&) {};
        // A load error comes back the same way as a failed step, so a test needn't know which of
        // the two refused it.
        if (auto e = r.loadText(R"({"steps": [)" + steps + "]}"); !e.empty()) return e;
        for (int f = 0; f < 120 && r.tick() == tools::ScenarioRunner::State::Running; ++f) w.frame(1 / 60.f);
        // Runs after a failure too, so half a second is left for a wrong target to pull the view
        // away.
        for (int f = 0; f < 30; ++f) w.frame(1 / 60.f);  // the view as the picture would take it
        return r.state() == tools::ScenarioRunner::State::Passed ? "" : r.failure();
    }
    Vec3 eye() const { return cam->transform().position(); }
    Vec3 looking() const { return cam->transform().forward(); }
};

// Cosine of the angle between the view and the line to target: 1 is dead centre, 0.99 about 8
// degrees off, 0.9999 under 1 degree. A target at the eye itself has no direction to normalize.
float towards(const Stage& s, Vec3 target) { return glm::dot(s.looking(), glm::normalize(target - s.eye())); }

}  // namespace

TEST(CameraStep, FollowsANamedObjectAtTheDistanceAndHeightGiven) {
    Stage s;
    ASSERT_EQ(s.run(R"({"do": "camera", "object": "QueueCar", "distance": 12, "height": 5})"), "");
    EXPECT_EQ(s.cam->target.get(), s.car);
    const Vec3 rel = s.eye() - s.car->transform().position();
    EXPECT_NEAR(rel.y, 5.f, 0.05f);
    // The distance is measured level, without the height: 12 along the ground and 5 up put the eye
    // 13 from the car in a straight line.
    EXPECT_NEAR(glm::length(Vec3(rel.x, 0, rel.z)), 12.f, 0.05f);
    EXPECT_GT(towards(s, s.car->transform().position()), 0.99f);
    // And back to the bus by its tag.
    ASSERT_EQ(s.run(R"({"do": "camera", "object": "Player"})"), "");
    // No object here is named Player, so the step must have fallen to the tag.
    EXPECT_EQ(s.cam->target.get(), s.w.findWithTag("Player"));
}

TEST(CameraStep, AFixedViewStaysWhereItIsPut) {
    // In the second row the eye is the car's place plus the offset: (40, 0, 10) + (-15, 9, -6) =
    // (25, 9, 4).
    struct Case {
        const char* step;
        Vec3 eye, at;
    } cases[] = {
        {R"({"do": "camera", "at": [10, 1, 20], "from": [0, 8, 0]})", {0, 8, 0}, {10, 1, 20}},
        {R"({"do": "camera", "at": "QueueCar", "offset": [-15, 9, -6]})", {25, 9, 4}, {40, 0, 10}},
    };
    for (const Case& c : cases) {
        Stage s;
        ASSERT_EQ(s.run(c.step), "") << c.step;
        EXPECT_EQ(s.cam->target.get(), nullptr) << "the bus no longer pulls the view away";
        EXPECT_LT(glm::length(s.eye() - c.eye), 1e-3f) << c.step;
        EXPECT_GT(towards(s, c.at), 0.9999f) << c.step;
    }
}

TEST(CameraStep, AStepThatCannotBeDoneSaysWhy) {
    struct Case {
        const char* step;
        const char* says;
    } cases[] = {
        {R"({"do": "camera", "object": "Nobody"})", "no active object \"Nobody\""},
        {R"({"do": "camera", "object": "QueueCar", "at": [0, 0, 0]})", "not both"},
        {R"({"do": "camera", "at": [0, 0, 0]})", "needs \"from\" or \"offset\""},
        {R"({"do": "camera", "at": [0, 0], "from": [1, 1, 1]})", "must be an object's name or [x, y, z]"},
        {R"({"do": "camera", "at": [0, 0, 0], "from": [0, 0, 0]})", "the same point"},
        {R"({"do": "camera", "object": "QueueCar", "view": 3})", "1 (follow) or 2 (orbit)"},
        {R"({"do": "camera", "distance": "far"})", "must be a number"},
        {R"({"do": "camera"})", "needs \"object\" or \"at\""},
    };
    for (const Case& c : cases) {
        Stage s;
        const std::string e = s.run(c.step);
        EXPECT_NE(e.find(c.says), std::string::npos) << c.step << " -> " << e;
        // The row with a bad distance is left out of this check; after each other row the camera
        // must still follow the bus.
        if (std::string(c.step).find("distance") == std::string::npos)
            EXPECT_EQ(s.cam->target.get(), s.w.findWithTag("Player")) << "a failed step leaves the view";
    }
}

TEST(CameraStep, ASceneWithoutAFollowCameraIsAFailure) {
    engine::World w;
    tools::ScenarioRunner r(w);
    r.out = [](const std::string&) {};
    // The text itself loads; the absent camera only shows once tick() runs the step.
    ASSERT_EQ(r.loadText(R"({"steps": [{"do": "camera", "at": [0, 0, 0], "from": [0, 5, -5]}]})"), "");
    r.tick();
    EXPECT_NE(r.failure().find("no follow camera"), std::string::npos) << r.failure();
}
