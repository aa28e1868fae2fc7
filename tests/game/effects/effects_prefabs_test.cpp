// The effect prefabs other scenes include load, wire their references and run.
#include <gtest/gtest.h>

#include <set>

#include "engine/render/render_components.hpp"
#include "engine/render/sprites.hpp"
#include "game/effects/Arrow.hpp"
#include "game/effects/FlameAnimation.hpp"
#include "game/effects/LensFlayerHandlerScript.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

// Loads effect and ad prefabs by name into a world and checks that their components and references
// arrive wired and work over some frames. PrefabWorld registers the render types and loads a scene
// first, and each test then adds what it needs. The behaviours' exact timing is tested with
// hand-built objects in effects_test.cpp, so here a few samples are enough.
struct PrefabWorld : testing_support::GameWorld {
    PrefabWorld() {
        // Must come before any prefab is added, since the prefabs hold render components such as
        // MeshRenderer.
        engine::render::registerRenderTypes();
        load("Test");
    }
    engine::GameObject* add(const std::string& prefab) {
        auto* g = world.instantiate(prefab);
        // The last log line is added to the message to give the cause. A failed prefab is still
        // returned as null, so callers have to check before using it.
        EXPECT_NE(g, nullptr) << prefab << ": " << (logs.empty() ? "" : logs.back());
        return g;
    }
};

TEST(EffectPrefabs, EveryOneLoads) {
    for (auto* name :
         {"effects_police_car", "effects_menu_backdrop", "effects_nitro_flame", "effects_bus_pointer",
          "effects_guide_arrow", "effects_pickup", "ads_admob", "ads_controllers"}) {
        // A new world for each name, so one prefab cannot lean on objects left by another.
        PrefabWorld w;
        EXPECT_NE(w.add(name), nullptr) << name;
        w.frames(3);
    }
}

TEST(EffectPrefabs, PoliceCarOfTheMenuBackdropFlashesItsLights) {
    PrefabWorld w;
    auto* backdrop = w.add("effects_menu_backdrop");
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->find("Bus"), nullptr);
    auto* police = backdrop->find("PoliceCar");
    ASSERT_NE(police, nullptr);
    // The script and both lights are asserted, not just expected, because the lines below go
    // through them.
    auto* lights = police->getComponent<game::LensFlayerHandlerScript>();
    ASSERT_TRUE(lights && lights->car1BL && lights->car1RL);
    EXPECT_FALSE(lights->car1RL->enabled());  // red starts dark
    struct Sample {
        float at;
        bool blue, red;
    } samples[] = {{0.25f, true, false}, {0.55f, false, true}, {1.05f, true, false}};
    float done = 0;
    // The lights start in this frame, so the sample times count from its end.
    w.frames(1);
    for (auto& s : samples) {
        // Sample times are absolute, so only the difference is run: 0.25 s, then 0.3 s, then 0.5
        // s.
        w.run(s.at - done);
        done = s.at;
        EXPECT_EQ(lights->car1BL->enabled(), s.blue) << s.at;
        EXPECT_EQ(lights->car1RL->enabled(), s.red) << s.at;
    }
}

TEST(EffectPrefabs, NitroFlameAndGuideArrowRun) {
    PrefabWorld w;
    auto* flame = w.add("effects_nitro_flame")->getComponent<game::FlameAnimation>();
    auto* arrow = w.add("effects_guide_arrow")->getComponent<game::Arrow>();
    ASSERT_TRUE(flame && flame->Flame && arrow);
    bool everShown = false;
    // The flame is hidden for part of each cycle, so one look could miss it; being lit in any of
    // the 30 frames is enough.
    for (int i = 0; i < 30; ++i) {
        w.frames(1);
        everShown |= flame->Flame->enabled();
    }
    EXPECT_TRUE(everShown);
    // Four different pictures, each one the renderer can draw.
    std::set<std::string> pictures;
    for (auto* name : {&flame->flame1, &flame->flame2, &flame->flame3, &flame->flame4}) {
        EXPECT_TRUE(engine::render::spriteAtlas().find(*name)) << *name;
        pictures.insert(*name);
    }
    EXPECT_EQ(pictures.size(), 4u);
    EXPECT_TRUE(arrow->quadRenderer);
    ASSERT_TRUE(arrow->quadRenderer);
    // The prefab sets the quad object, and the renderer reference must be the component on that
    // same object.
    EXPECT_EQ(arrow->quadRenderer.get(), arrow->quadObject->getComponent<engine::render::MeshRenderer>());
    EXPECT_LT(arrow->quadRenderer->textureOffset.x, 0.f);
}

}  // namespace
