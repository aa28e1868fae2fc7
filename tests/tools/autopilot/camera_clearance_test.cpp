// The follow camera along the autopilot's drive through a city level, a traffic level and a long
// level across town: at no frame is the eye or any corner of the near plane inside a collider.
#include <gtest/gtest.h>

#include "engine/physics/follow_camera.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/render/render_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

// Lets the autopilot drive a level while testing, after each frame, five points of the camera's
// view against the physics world's solids. The helper returns counts and the place of the first
// hit instead of failing at once, so the test can report how many frames were bad and where it
// began.
struct Drive {
    std::string result;
    long frames = 0, checked = 0, inside = 0;
    std::string firstInside;
};

Drive driveAndWatch(int level) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", level);
    g.prefs->setInt("SelectedBus", 1);
    g.load("Level" + std::to_string(level));
    EXPECT_EQ(pilot->start(), "");
    auto& physics = engine::PhysicsSystem::of(g.world).physics();
    const float levelTime = g.instance<game::GameplayScript>().LevelTime;
    Drive d;
    while (pilot->result().empty() && d.frames < long((levelTime + 10) * 60)) {
        g.frames(1);
        ++d.frames;
        auto* cam = g.world.findObjectOfType<engine::FollowCamera>();
        // Frames without a follow camera or a target are left out of the checked count as well.
        if (!cam || !cam->target) continue;
        auto* lens = cam->getComponent<engine::render::Camera>();
        const engine::Transform& t = cam->transform();
        const float near = lens ? lens->nearClipPlane : 0.3f;
        // Half the near plane's height from the vertical field of view, then half its width for a
        // 16:9 picture. With the fallbacks of 0.3 and 60 degrees that is about 0.173 and 0.308.
        const float hh = near * std::tan(glm::radians(lens ? lens->fieldOfView : 60.f) * 0.5f),
                    hw = hh * 16 / 9.f;
        const engine::Vec3 eye = t.position(), centre = eye + t.forward() * near;
        const engine::Vec3 points[] = {
            eye, centre + t.right() * hw + t.up() * hh, centre - t.right() * hw + t.up() * hh,
            centre + t.right() * hw - t.up() * hh, centre - t.right() * hw - t.up() * hh};
        ++d.checked;
        for (const auto& p : points)
            if (physics.insideSolid(p)) {
                // Counts frames, not points: the break below leaves after the first point found
                // inside. The old value is compared, so the position is written just once.
                if (d.inside++ == 0)
                    d.firstInside = "frame " + std::to_string(d.frames) + " at (" + std::to_string(p.x) +
                                    ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
                break;
            }
    }
    d.result = pilot->result();
    return d;
}

}  // namespace

TEST(FollowCamera, NeverInsideAColliderAlongTheAutopilotsDrive) {
    for (int level : {1, 6, 36}) {
        Drive d = driveAndWatch(level);
        EXPECT_EQ(d.result, "complete") << "Level" << level;
        // Guards against an empty pass: with no frames checked, the count inside would be zero
        // too. The bound is 30 s of frames.
        EXPECT_GT(d.checked, 60 * 30) << "Level" << level;
        EXPECT_EQ(d.inside, 0) << "Level" << level << ": " << d.inside << " frames inside, first "
                               << d.firstInside;
    }
}
