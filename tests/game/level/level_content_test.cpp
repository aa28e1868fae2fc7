// The shipped content as a player meets it: every scene of the build list loads and runs, the
// nitro flame keeps playing when its button comes back, and the level HUD's hints stay clear of
// the bay gauge.
#include <fstream>
#include <set>

#include "engine/render/render_components.hpp"
#include "engine/render/ui_layout.hpp"
#include "game/effects/FlameAnimation.hpp"
#include "game/level/GameplayScript.hpp"
#include "tests/game/level/level_test_support.hpp"

using testing_support::LevelWorld;

namespace {

std::vector<std::string> buildList() {
    std::ifstream f(std::string(GAME_CONTENT) + "/scenes/build.json");
    auto j = nlohmann::json::parse(f);
    return j.at("scenes").get<std::vector<std::string>>();
}

}  // namespace

TEST(BuildList, EverySceneLoadsAndRunsItsFirstSecond) {
    auto scenes = buildList();
    ASSERT_GT(scenes.size(), 60u);
    std::set<std::string> seen;
    for (auto& name : scenes) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        LevelWorld l;
        l.prefs->setInt("SelectedMode", name == "CityStuntMode" ? 1 : 2);
        EXPECT_EQ(l.world.loadSceneNow(name), "");
        EXPECT_EQ(l.world.activeScene().name, name);
        l.run(1);
        for (auto& line : l.logs) EXPECT_EQ(line.find("[engine]"), std::string::npos) << line;
    }
}

TEST(LevelContent, NitroFlameStillCyclesAfterTheButtonWasSwitchedOffAndOn) {
    LevelWorld l;
    l.prefs->setInt("SelectedMode", 1);  // the nitro button shows from the start
    l.load("Level1");
    auto& button = l.object("NitroButton");
    auto* flameRef = l.instance<game::FlameAnimation>().Flame.get();
    ASSERT_NE(flameRef, nullptr);
    ASSERT_EQ(flameRef->gameObject().parent(), &button);  // the picture lives in the button
    auto& flame = *flameRef;
    auto pictures = [&] {
        std::set<std::string> shown;
        for (int i = 0; i < 30; ++i) {
            l.frames(1);
            if (flame.enabled() && button.activeInHierarchy()) shown.insert(flame.sprite);
        }
        return shown;
    };
    EXPECT_EQ(pictures().size(), 4u);
    button.setActive(false);  // as the objective's OK does
    l.run(0.5f);
    button.setActive(true);  // as a nitro pickup does
    EXPECT_EQ(pictures().size(), 4u);
}

TEST(LevelContent, RouteHintAndGaugeCaptionClearOfTheBayGauge) {
    // The wide phone and the reference screen.
    for (glm::ivec2 px : {glm::ivec2{1280, 720}, glm::ivec2{2400, 1080}, glm::ivec2{960, 720}}) {
        SCOPED_TRACE(px.x);
        LevelWorld l;
        l.prefs->setInt("SelectedMode", 2);
        l.load("Level1");
        l.run(0.5f);
        l.click("ObjectiveDialogScript.OkButtonClicked");
        l.object("ParkingGauge").setActive(true);  // as a bay does when the bus rolls in
        engine::render::Canvas canvas;
        canvas.pixels = px;
        auto ui = engine::render::layoutUi(l.world, canvas);
        auto rectOf = [&](const std::string& path) {
            for (auto& e : ui)
                if (e.object->path() == path) return e.rect;
            ADD_FAILURE() << path << " not laid out";
            return engine::render::Rect{};
        };
        auto gauge = rectOf("Level/Canvas/HUD/ParkingGauge");
        auto hint = rectOf("Level/Canvas/HUD/completeText");
        auto caption = rectOf("Level/Canvas/HUD/ParkingGauge/Caption");
        auto timer = rectOf("Level/Canvas/HUD/timebar");
        auto apart = [](const engine::render::Rect& a, const engine::render::Rect& b) {
            return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        };
        EXPECT_TRUE(apart(gauge, hint));
        EXPECT_TRUE(apart(gauge, caption));
        EXPECT_TRUE(apart(caption, hint));
        EXPECT_TRUE(apart(hint, timer));
    }
}

TEST(LevelContent, WheelsMeetTheKerbThePavementAndTheHillRoad) {
    LevelWorld l;
    l.prefs->setInt("SelectedMode", 2);
    l.load("Level4");
    l.frames(2);
    auto& physics = l.world.system<engine::PhysicsSystem>()->physics();
    // Where a wheel ray from 20 m up lands, as the bus's suspension sees the ground.
    auto groundAt = [&](float x, float z) {
        auto hit = physics.raycast({x, 20, z}, {x, -5, z});
        EXPECT_TRUE(hit.has_value()) << x << ", " << z;
        return hit ? hit->point.y : -1.f;
    };
    struct Case {
        const char* where;
        float x, z, low, high;
    } cases[] = {
        {"street at x = 280", 280, 240, -0.01f, 0.05f},  {"pavement beside it", 290, 240, 0.14f, 0.16f},
        {"pavement across it", 270, 240, 0.14f, 0.16f},  {"the hill's top bend", -185, 345, 4.4f, 4.6f},
        {"half way up the hill", -180, 305, 1.5f, 4.5f},
    };
    for (auto& c : cases) {
        float y = groundAt(c.x, c.z);
        EXPECT_GE(y, c.low) << c.where;
        EXPECT_LE(y, c.high) << c.where;
    }
}

TEST(LevelContent, EveryTreeHasATrunkTheBusAndTheCameraCastMeet) {
    struct Case {
        const char* scene;
        int mode;
    };
    // The city of the numbered levels and the stunt park of mode 1.
    for (Case c : {Case{"Level1", 2}, Case{"CityStuntMode", 1}}) {
        SCOPED_TRACE(c.scene);
        LevelWorld l;
        l.prefs->setInt("SelectedMode", c.mode);
        l.load(c.scene);
        l.frames(2);
        auto& physics = l.world.system<engine::PhysicsSystem>()->physics();
        int trees = 0;
        for (auto* r : l.world.findObjectsOfType<engine::render::MeshRenderer>(true)) {
            if (r->mesh != "tree") continue;
            ++trees;
            const glm::vec3 base = r->gameObject().transform().position();
            // Bumper height and the follow camera's ray above the roof, from 0.6 m off on two
            // sides to the trunk's axis.
            for (float up : {0.8f, 4.5f}) {
                for (glm::vec3 dir : {glm::vec3(1, 0, 0), glm::vec3(0, 0, -1)}) {
                    const glm::vec3 at = base + glm::vec3(0, up, 0);
                    auto hit = physics.raycast(at - dir * 0.6f, at);
                    ASSERT_TRUE(hit.has_value()) << r->gameObject().name << " at " << up << " m";
                    EXPECT_LE(hit->distance, 0.4f) << r->gameObject().name << " at " << up << " m";
                }
            }
        }
        EXPECT_GT(trees, 0);
    }
}
