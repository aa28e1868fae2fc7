// Route guidance a player can see: the HUD arrow to a stop out of the picture, and the arrow over
// the stop kept readable from down the street.
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/follow_camera.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/NextStopIndicator.hpp"
#include "tests/game/level/level_test_support.hpp"

using testing_support::LevelWorld;

namespace {

void startLevel1(LevelWorld& l) {
    l.prefs->setInt("SelectedMode", 2);
    l.load("Level1");
    l.run(0.5f);
}

engine::GameObject& bus(LevelWorld& l) {
    return l.world.findObjectOfType<engine::VehicleManager>()->currentVehicle()->gameObject();
}

// Stands the bus 60 m north of Level1's first stop (283.8, 252) in the street, facing `yaw`.
void standFacing(LevelWorld& l, float yaw) {
    bus(l).transform().setPosition({283.5f, 0.6f, 312});
    bus(l).transform().setEulerAngles({0, yaw, 0});
    l.run(2.5f);  // the follow camera settles behind
}

}  // namespace

TEST(Guidance, AnArrowOnTheHudPointsToAStopOutOfThePicture) {
    LevelWorld l;
    startLevel1(l);
    auto& indicator = l.instance<game::NextStopIndicator>();
    auto& pointer = l.object("StopPointer");
    EXPECT_FALSE(pointer.activeSelf()) << "nothing before the objective's OK";
    l.click("ObjectiveDialogScript.OkButtonClicked");
    struct Case {
        const char* facing;
        float yaw;
        bool shows;
        int side;  // sign of the pointer's x on the screen; 0: low in the middle
    } cases[] = {
        {"the stop, down the street", 180, false, 0},
        {"away from it", 0, true, 0},
        {"east: the stop on the right", 90, true, 1},
        {"west: the stop on the left", -90, true, -1},
    };
    for (const Case& c : cases) {
        standFacing(l, c.yaw);
        EXPECT_EQ(indicator.pointing(), c.shows) << c.facing;
        EXPECT_EQ(pointer.activeSelf(), c.shows) << c.facing;
        if (!c.shows) continue;
        auto* rt = pointer.getComponent<engine::RectTransform>();
        const engine::Vec2 at = rt->anchoredPosition;
        // On the edge of the screen, inside it, pointing outwards.
        EXPECT_TRUE(std::abs(std::abs(at.x) - 560) < 1 || std::abs(at.y - 280) < 1 ||
                    std::abs(at.y + 200) < 1)
            << c.facing;
        EXPECT_LE(std::abs(at.x), 560.5f) << c.facing;
        EXPECT_LE(at.y, 280.5f) << c.facing;
        EXPECT_GE(at.y, -200.5f) << c.facing << ": below the clock and the hint";
        if (c.side == 0)
            EXPECT_GT(at.y, 0) << c.facing << ": low on the screen (the canvas counts y down)";
        else
            EXPECT_EQ(at.x > 0 ? 1 : -1, c.side) << c.facing;
        const float deg = -pointer.transform().localEulerAngles().z;
        const engine::Vec2 pointsTo{std::sin(glm::radians(deg)), std::cos(glm::radians(deg))};
        EXPECT_GT(glm::dot(pointsTo, glm::normalize(engine::Vec2(at.x, -at.y))), 0.99f) << c.facing;
    }
    // The level over, the pointer goes.
    l.instance<game::GameplayScript>().ShowGameOver();
    l.frames(2);
    EXPECT_FALSE(pointer.activeSelf());
}

TEST(Guidance, TheArrowOverTheStopNeverShrinksBelowItsMinimumOnScreen) {
    LevelWorld l;
    startLevel1(l);
    l.click("ObjectiveDialogScript.OkButtonClicked");
    auto& over = *l.object("Stop1").find("arrow");
    auto& indicator = l.instance<game::NextStopIndicator>();
    auto* cam = l.world.findObjectOfType<engine::FollowCamera>();
    float lastScale = 0;
    for (float back : {20.f, 60.f, 120.f}) {
        bus(l).transform().setPosition({283.5f, 0.6f, 252 + back});
        bus(l).transform().setEulerAngles({0, 180, 0});
        l.run(2.5f);
        const float dist = glm::length(over.transform().position() - cam->transform().position());
        const float scale = over.transform().localScale().x;
        // Drawn length, in lines of a 720-line screen: length x scale x focal length / distance.
        const float pixels = 3 * scale * 360 / (std::tan(glm::radians(60.f) / 2) * dist);
        EXPECT_GE(pixels, indicator.minArrowPixels - 0.5f) << back << " m back";
        EXPECT_GE(scale, 1.f);
        EXPECT_GE(scale, lastScale) << "grows with distance";
        lastScale = scale;
    }
    EXPECT_GT(lastScale, 1.5f);
}
