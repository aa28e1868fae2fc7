// The bridge from scene objects to draw lists: cameras, meshes, glows, static batches, UI layout
// and hit-testing, and one frame drawn offscreen through the RenderSystem.
#include "engine/render/world_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/core/log.hpp"
#include "engine/render/procedural_meshes.hpp"
#include "engine/render/window.hpp"
#include "tests/engine/render/offscreen_gl.hpp"

using namespace engine;
using namespace engine::render;

namespace {

struct WorldFixture : ::testing::Test {
    World w;
    GameObject* camera(const char* name, Vec3 at, Vec3 target, int depth = 0) {
        auto* go = w.createObject(name);
        go->transform().setPosition(at);
        go->transform().lookAt(target);
        auto* c = go->addComponent<render::Camera>();
        c->depth = depth;
        return go;
    }
    GameObject* mesh(const char* name, const char* kind, Vec3 at, Color color = {1, 1, 1, 1},
                     bool isStatic = false) {
        auto* go = w.createObject(name);
        go->transform().setPosition(at);
        auto* m = go->addComponent<MeshRenderer>();
        m->mesh = kind;
        m->color = color;
        m->isStatic = isStatic;
        return go;
    }
    GameObject* ui(const char* name, GameObject* parent, Vec2 amin, Vec2 amax, Vec2 pos, Vec2 size) {
        auto* go = w.createObject(name, parent);
        auto* rt = go->addComponent<RectTransform>();
        rt->anchorMin = amin;
        rt->anchorMax = amax;
        rt->anchoredPosition = pos;
        rt->sizeDelta = size;
        return go;
    }
};

TEST_F(WorldFixture, ActiveObjectsBecomeDrawItemsAndSwitchedOffOnesDoNot) {
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    mesh("Bus", "bus", {0, 0, 0})->getComponent<MeshRenderer>()->castShadow = true;
    GameObject* parked = mesh("Parked", "car", {5, 0, 0});
    auto* holder = w.createObject("Holder");
    mesh("Inner", "box", {0, 0, 3})->setParent(holder);
    holder->setActive(false);
    parked->getComponent<MeshRenderer>()->setEnabled(false);

    WorldSceneBuilder b;
    Scene3D s;
    b.build(w, s);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_GT(s.items[0].shadowRadius, 1.f);
    EXPECT_EQ(s.items[0].partsCount, 4u);  // a two-axle bus: four wheels
    EXPECT_NEAR(s.camera.position.z, -6.f, 1e-4f);
    holder->setActive(true);
    b.build(w, s);
    EXPECT_EQ(s.items.size(), 2u);
}

// Wet-road spray comes from the back wheels of a vehicle rolling forward, and only while the road is
// wet: a parked car and a dry street throw none.
TEST_F(WorldFixture, SprayComesFromTheBackWheelsOfMovingVehiclesOnAWetRoad) {
    camera("Cam", {8, 4, -12}, {0, 0, 0});
    auto* settings = w.createObject("Settings")->addComponent<RenderSettings>();
    GameObject* bus = mesh("Bus", "bus", {0, 0, 0});
    mesh("Parked", "car", {6, 0, 0});
    WorldSceneBuilder b;
    Scene3D s;
    auto drive = [&](float wetness) {
        settings->wetness = wetness;
        for (int f = 0; f < 3; ++f) {
            bus->transform().setPosition(bus->transform().position() + Vec3(0, 0, 10.f / 60.f));
            w.frame(1 / 60.f);
        }
        b.build(w, s);
    };
    drive(0);
    EXPECT_TRUE(s.sprays.empty()) << "a dry road";
    drive(1);
    ASSERT_EQ(s.sprays.size(), 2u) << "the bus's two back wheels; the parked car throws none";
    const float busZ = bus->transform().position().z;
    for (const SprayEmitter& e : s.sprays) {
        EXPECT_NEAR(e.speed, 10.f, 0.05f);
        EXPECT_LT(e.position.z, busZ - 1.f) << "behind the middle";
        EXPECT_LT(e.position.y, 0.3f) << "down by the road";
        EXPECT_NEAR(e.forward.z, 1.f, 1e-4f);
    }
    EXPECT_NEAR(s.sprays[0].position.x, -s.sprays[1].position.x, 1e-3f) << "one each side";
}

// Meshes built ahead on several threads are the ones registration then uses: one per distinct
// kind and parameters of the moving renderers, none for switched-off renderers. Static renderers'
// meshes are built when the batches are first merged, and a bad one, moving or static, is still
// reported (once) when its renderer registers.
TEST_F(WorldFixture, MeshesBuiltAheadAreSharedAndABadOneIsStillReported) {
    camera("Cam", {0, 30, -60}, {0, 0, 0});
    for (int i = 0; i < 40; ++i) {
        auto* m = mesh("House", "building", {float(i) * 15, 0, 0}, {1, 1, 1, 1}, true)
                      ->getComponent<MeshRenderer>();
        m->floors = 2 + i % 4;  // four distinct buildings
    }
    mesh("Bus", "bus", {0, 0, -10});
    mesh("Off", "tree", {0, 0, 10})->getComponent<MeshRenderer>()->setEnabled(false);
    mesh("Bad", "skyscraper", {0, 0, 20});
    mesh("BadStatic", "road", {0, 0, 30}, {1, 1, 1, 1}, true)->getComponent<MeshRenderer>()->length = -4;
    std::vector<std::shared_ptr<GameObject>> roots;
    w.visit([&](GameObject& g) {
        if (!g.parent()) roots.push_back(g.shared_from_this());
    });
    std::vector<std::string> log;
    const int sink = Log::addSink([&](std::string_view l) { log.emplace_back(l); });
    WorldSceneBuilder b;
    b.prebuild(roots);
    EXPECT_EQ(b.meshes().size(), 1u);  // the bus; not the static buildings nor the switched-off tree
    Scene3D s;
    b.build(w, s);
    b.build(w, s);
    EXPECT_EQ(b.meshes().size(), 1u);
    EXPECT_EQ(b.stats().staticRenderers, 40u);
    EXPECT_EQ(s.items.size(), 1u);  // the bus
    const auto batches = b.buildBatches();
    EXPECT_EQ(b.meshes().size(), 5u);  // and now the four buildings
    std::size_t vertices = 0;
    for (auto& batch : batches) vertices += batch.mesh.vertices.size();
    EXPECT_GT(vertices, 0u);
    Log::removeSink(sink);
    for (const char* bad : {"'Bad' not drawn", "'BadStatic' not drawn"})
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.find(bad) != std::string::npos; }),
                  1)
            << bad;
}

TEST_F(WorldFixture, TheLiveCameraWithTheHighestDepthIsUsed) {
    GameObject* a = camera("Near", {0, 2, -5}, {0, 0, 0}, 0);
    GameObject* top = camera("Top", {0, 50, 0}, {0, 0, 1}, 1);
    a->getComponent<render::Camera>()->fieldOfView = 45;
    WorldSceneBuilder b;
    Scene3D s;
    b.build(w, s);
    EXPECT_NEAR(s.camera.position.y, 50.f, 1e-4f);
    top->setActive(false);  // switching camera objects switches the view
    b.build(w, s);
    EXPECT_NEAR(s.camera.position.y, 2.f, 1e-4f);
    EXPECT_FLOAT_EQ(s.camera.fovY, 45.f);
    a->setActive(false);
    b.build(w, s);
    EXPECT_FALSE(b.stats().haveCamera);
    EXPECT_FALSE(s.drawStatic);
}

TEST_F(WorldFixture, GlowsFollowTheirEnabledFlagAndWheelsRollWithDistance) {
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    auto* lights = w.createObject("Lights");
    auto* blue = w.createObject("Blue", lights)->addComponent<Glow>();
    auto* red = w.createObject("Red", lights)->addComponent<Glow>();
    red->setEnabled(false);
    blue->transform().setPosition({1, 3, 0});
    GameObject* car = mesh("Car", "car", {0, 0, 0});
    WorldSceneBuilder b;
    Scene3D s;
    w.frame(1 / 60.f);
    car->transform().setPosition({0, 0, 0.66f});  // forward two wheel radii
    w.frame(1 / 60.f);
    b.build(w, s);
    ASSERT_EQ(s.glows.size(), 1u);
    EXPECT_NEAR(s.glows[0].position.x, 1.f, 1e-5f);
    EXPECT_NEAR(car->getComponent<MeshRenderer>()->wheelAngle, 2.f, 1e-3f);
}

TEST_F(WorldFixture, GuideArrowDrawsItsTextureOffset) {
    camera("Cam", {0, 6, -6}, {0, 0, 0});
    auto* arrow = mesh("Arrow", "arrow", {0, 0, 0})->getComponent<MeshRenderer>();
    arrow->length = 4;
    mesh("Painted", "arrow", {0, 0, 5}, {1, 1, 1, 1}, true);  // static: the rest picture, batched
    WorldSceneBuilder b;
    Scene3D s;
    auto partsAt = [&](Vec2 offset) {
        arrow->textureOffset = offset;
        b.build(w, s);
        EXPECT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.items[0].partsCount, 4u);  // four chevrons on a 4 m arrow
        return std::vector<glm::mat4>(s.parts.begin() + s.items[0].partsOffset,
                                      s.parts.begin() + s.items[0].partsOffset + s.items[0].partsCount);
    };
    // How far each chevron's centre (rest: -1.5, -0.5, 0.5, 1.5 m) moves along the arrow.
    auto shifts = [&](Vec2 offset) {
        std::vector<float> out;
        const auto parts = partsAt(offset);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const float rest = -1.5f + float(i);
            out.push_back((parts[i] * glm::vec4(0, 0, rest, 1)).z - rest);
        }
        return out;
    };
    for (const auto& m : partsAt({0, 0})) EXPECT_EQ(m, glm::mat4(1));
    for (float d : shifts({-0.05f, 0})) EXPECT_NEAR(d, 0.2f, 1e-4f);  // 5 % of 4 m towards the point
    for (float d : shifts({-3.f, 0})) EXPECT_NEAR(d, 0.f, 1e-4f);     // whole widths: the rest picture
    // The culling box covers chevrons scrolled to the very ends.
    EXPECT_NEAR(s.items[0].worldBounds.min.z, -2.f, 1e-4f);
    EXPECT_NEAR(s.items[0].worldBounds.max.z, 2.f, 1e-4f);
}

TEST_F(WorldFixture, StaticRenderersAreBatchedAndRebatchedWhenTheSetChanges) {
    camera("Cam", {0, 10, -30}, {0, 0, 0});
    std::vector<GameObject*> blocks;
    for (int i = 0; i < 30; ++i)
        blocks.push_back(mesh("Block", "building", {i * 12.f, 0, 0}, {1, 1, 1, 1}, true));
    mesh("Road", "road", {0, 0, -10}, {1, 1, 1, 1}, true);
    WorldSceneBuilder b;
    Scene3D s;
    b.build(w, s);
    EXPECT_TRUE(b.staticsChanged());
    EXPECT_TRUE(s.items.empty());
    auto batches = b.buildBatches(80.f);
    EXPECT_EQ(batches.size(), 6u);  // 360 m of blocks in five 80 m cells, the road in a sixth
    b.build(w, s);
    EXPECT_FALSE(b.staticsChanged());
    blocks[3]->setActive(false);
    b.build(w, s);
    EXPECT_TRUE(b.staticsChanged());
}

TEST_F(WorldFixture, AStaticMovedAfterItWasDrawnLeavesItsBatchAndIsDrawnWhereItNowIs) {
    camera("Cam", {0, 10, -30}, {0, 0, 0});
    for (int i = 0; i < 3; ++i) mesh("Block", "building", {i * 12.f, 0, 40}, {1, 1, 1, 1}, true);
    auto* barrier = w.createObject("Barrier");
    GameObject* arm = mesh("Arm", "box", {0, 0, 0}, {1, 1, 1, 1}, true);
    arm->setParent(barrier, false);
    GameObject* sign = mesh("Sign", "box", {-20, 0, 0}, {1, 1, 1, 1}, true);
    std::vector<std::string> lines;
    int sink = Log::addSink([&](std::string_view l) { lines.emplace_back(l); });
    auto vertices = [](const std::vector<StaticBatch>& batches) {
        std::size_t n = 0;
        for (auto& b : batches) n += b.mesh.vertices.size();
        return n;
    };
    // Whether any batched vertex lies on the 1 m box centred at `p`.
    auto covers = [](const std::vector<StaticBatch>& batches, glm::vec3 p) {
        for (auto& b : batches)
            for (auto& v : b.mesh.vertices)
                if (glm::distance(v.pos, p) < 1.f) return true;
        return false;
    };
    WorldSceneBuilder b;
    Scene3D s;
    b.attach(w);
    // Placed while the level loads (before anything is drawn): still part of the city, batched
    // where it now stands.
    barrier->transform().setPosition({20, 0, 0});
    b.build(w, s);
    EXPECT_EQ(b.stats().staticRenderers, 5u);
    EXPECT_TRUE(s.items.empty());
    auto batches = b.buildBatches();
    const std::size_t cityVertices = vertices(batches);
    EXPECT_TRUE(covers(batches, {20, 0.5f, 0}));
    EXPECT_FALSE(covers(batches, {0, 0.5f, 0}));

    // Moved (through its parent) after it was drawn: out of the batches, drawn as a moving item.
    barrier->transform().setPosition({20, 0, 10});
    b.build(w, s);
    EXPECT_TRUE(b.staticsChanged());
    EXPECT_EQ(b.stats().staticsMadeDynamic, 1u);
    EXPECT_EQ(b.stats().staticRenderers, 4u);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_NEAR(glm::distance(glm::vec3(s.items[0].model[3]), glm::vec3(20, 0, 10)), 0.f, 1e-4f);
    batches = b.buildBatches();
    EXPECT_LT(vertices(batches), cityVertices);
    EXPECT_FALSE(covers(batches, {20, 0.5f, 0})) << "the old place is no longer drawn";

    // From then on it is an ordinary moving renderer: no rebatch, no re-read while it stays put.
    b.build(w, s);
    EXPECT_FALSE(b.staticsChanged());
    EXPECT_EQ(b.stats().dynamicReads, 0u);
    barrier->transform().setPosition({20, 0, 12});
    b.build(w, s);
    EXPECT_FALSE(b.staticsChanged());
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_NEAR(s.items[0].model[3].z, 12.f, 1e-4f);

    // Set back to the place it holds, or moved and destroyed before the next frame: nothing moves.
    sign->transform().setPosition({-20, 0, 0});
    sign->transform().setPosition({-25, 0, 0});
    w.destroy(sign);
    w.frame(1 / 60.f);
    b.build(w, s);
    EXPECT_EQ(b.stats().staticsMadeDynamic, 0u);
    EXPECT_EQ(b.stats().staticRenderers, 3u);
    EXPECT_EQ(s.items.size(), 1u);
    Log::removeSink(sink);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(WorldFixture, ADynamicRendererIsReadOnlyOnFramesAfterItMoved) {
    camera("Cam", {0, 1, -12}, {0, 1, 0});
    GameObject* car = mesh("Car", "car", {-4, 0, 0});
    mesh("Parked", "car", {4, 0, 0});
    auto* bus = mesh("Bus", "bus", {0, 0, 6});
    GameObject* mirror = mesh("Mirror", "box", {1, 2, 6});
    mirror->setParent(bus, true);
    WorldSceneBuilder b;
    Scene3D s;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint32_t reads;
    };
    const std::vector<Case> cases = {
        {"first frame", [] {}, 4},
        {"nothing moved", [] {}, 0},
        {"one car moved",
         [&] {
             car->transform().setPosition({-4, 0, 1});
         },
         1},
        {"set where it already is",
         [&] {
             car->transform().setPosition({-4, 0, 1});
         },
         0},
        {"the bus turned: it and its mirror",
         [&] {
             bus->transform().setEulerAngles({0, 30, 0});
         },
         2},
        {"a wheel pose, not a placement", [&] { car->getComponent<MeshRenderer>()->wheelAngle = 1; }, 0},
        {"switched off and on", [&] { car->setActive(false), car->setActive(true); }, 1},
    };
    for (const Case& c : cases) {
        c.change();
        b.build(w, s);
        EXPECT_EQ(b.stats().dynamicReads, c.reads) << c.what;
        EXPECT_EQ(s.items.size(), 4u) << c.what;
    }
    // What was not re-read is still drawn where it is.
    const glm::vec3 mirrorAt = mirror->transform().position();
    bool found = false;
    for (auto& it : s.items) found |= glm::distance(glm::vec3(it.model[3]), mirrorAt) < 1e-4f;
    EXPECT_TRUE(found);
}

TEST_F(WorldFixture, BadMeshParametersAreReportedOnceAndSkipped) {
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    GameObject* go = mesh("Odd", "bus", {0, 0, 0});
    go->getComponent<MeshRenderer>()->number = 40;
    std::vector<std::string> lines;
    int sink = Log::addSink([&](std::string_view l) { lines.emplace_back(l); });
    WorldSceneBuilder b;
    Scene3D s;
    b.build(w, s);
    b.build(w, s);
    Log::removeSink(sink);
    EXPECT_TRUE(s.items.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[engine] mesh of 'Odd' not drawn: mesh 'bus': number must be 1..16"),
              std::string::npos)
        << lines[0];
    // The same check runs when a scene file sets the fields.
    const TypeInfo& t = typeOf<MeshRenderer>();
    ASSERT_TRUE(t.validate);
    EXPECT_NE(t.validate(*go->getComponent<MeshRenderer>()).find("number must be"), std::string::npos);
}

TEST_F(WorldFixture, TheRetainedSceneFollowsRenderersThatComeGoAndChange) {
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    GameObject* bus = mesh("Bus", "bus", {0, 0, 0});
    WorldSceneBuilder b;
    Scene3D s;
    b.build(w, s);
    ASSERT_EQ(s.items.size(), 1u);
    const MaterialId before = s.items[0].material;

    // Added after the builder attached (a prefab spawned mid-level), recoloured, moved.
    GameObject* car = mesh("Car", "car", {4, 0, 0});
    bus->getComponent<MeshRenderer>()->color = {1, 0, 0, 1};
    bus->transform().setPosition({0, 0, 7});
    b.build(w, s);
    ASSERT_EQ(s.items.size(), 2u);
    auto itemAt = [&](float x) {
        for (auto& it : s.items)
            if (std::abs(it.model[3].x - x) < 1e-3f) return &it;
        return static_cast<DrawItem*>(nullptr);
    };
    ASSERT_TRUE(itemAt(0) && itemAt(4));
    EXPECT_NEAR(itemAt(0)->model[3].z, 7.f, 1e-4f);
    EXPECT_NE(itemAt(0)->material, before);
    EXPECT_EQ(b.materials().all()[itemAt(0)->material].color, glm::vec4(1, 0, 0, 1));

    // Destroyed at the end of a frame: gone from the next build, nothing left pointing at it.
    w.destroy(bus);
    w.frame(1 / 60.f);
    b.build(w, s);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_NEAR(s.items[0].model[3].x, 4.f, 1e-4f);

    // Switched off and on again through its component: dropped, then drawn again.
    car->getComponent<MeshRenderer>()->setEnabled(false);
    b.build(w, s);
    EXPECT_TRUE(s.items.empty());
    car->getComponent<MeshRenderer>()->setEnabled(true);
    b.build(w, s);
    EXPECT_EQ(s.items.size(), 1u);
}

TEST_F(WorldFixture, ComponentsOutliveTheirBuilderAndABuilderOutlivesItsComponents) {
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    GameObject* a = mesh("A", "box", {0, 0, 0});
    {
        WorldSceneBuilder b;
        Scene3D s;
        b.build(w, s);
        EXPECT_EQ(s.items.size(), 1u);
    }
    // The builder is gone: switching the renderer off and on must not reach it.
    a->setActive(false);
    a->setActive(true);
    WorldSceneBuilder again;
    Scene3D s;
    again.build(w, s);
    EXPECT_EQ(s.items.size(), 1u);
    {
        World other;
        auto* go = other.createObject("Lone");
        go->addComponent<MeshRenderer>()->mesh = "box";
        WorldSceneBuilder b;
        b.build(other, s);
        EXPECT_EQ(b.stats().meshRenderers, 1u);
        // Destroyed while the builder lives: the renderer unregisters on its way out.
        other.destroy(go);
        other.frame(1 / 60.f);
        b.build(other, s);
        EXPECT_EQ(b.stats().meshRenderers, 0u);
    }
}

TEST_F(WorldFixture, HeadlessPreparesNothingForDrawingButStillHitTests) {
    auto made = RenderSystem::create(nullptr);
    ASSERT_TRUE(made) << made.error();
    auto sys = *made;
    w.addSystem(sys);
    camera("Cam", {0, 1, -6}, {0, 1, 0});
    for (int i = 0; i < 20; ++i) mesh("Block", "building", {i * 12.f, 0, 0}, {1, 1, 1, 1}, true);
    auto* canvasObj = w.createObject("Canvas");
    canvasObj->addComponent<engine::Canvas>();
    GameObject* button = ui("Play", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 80});
    button->addComponent<engine::Image>();
    w.frame(1 / 60.f);
    EXPECT_EQ(sys->builder().stats().meshRenderers, 0u);  // no mesh built, nothing registered
    EXPECT_EQ(sys->builder().meshes().size(), 0u);
    EXPECT_EQ(sys->hitTest({640, 360}).object, button);  // laid out on demand for the pointer
}

TEST(UiLayout, AnchorsPlaceRectsInTheParent) {
    World w;
    auto* go = w.createObject("X");
    auto* rt = go->addComponent<RectTransform>();
    const render::Rect parent{0, 0, 1680, 720};  // a 21:9 canvas
    struct Case {
        Vec2 amin, amax, pivot, pos, size;
        render::Rect want;
    } cases[] = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}, {740, 310, 200, 100}},  // centred
        {{0, 0}, {0, 0}, {0, 0}, {20, 20}, {100, 50}, {20, 20, 100, 50}},       // top-left corner
        {{1, 1}, {1, 1}, {1, 1}, {-20, -20}, {100, 50}, {1560, 650, 100, 50}},  // bottom-right corner
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {0, 0, 1680, 720}},      // stretch
        {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {-40, 80}, {20, 640, 1640, 80}},    // bottom bar, 20 in
    };
    for (const auto& c : cases) {
        rt->anchorMin = c.amin;
        rt->anchorMax = c.amax;
        rt->pivot = c.pivot;
        rt->anchoredPosition = c.pos;
        rt->sizeDelta = c.size;
        EXPECT_EQ(layoutRect(*rt, parent), c.want) << c.want.x << "," << c.want.y;
    }
}

TEST_F(WorldFixture, HitTestFindsTheTopmostTargetAndRoutesLabelsToTheirButton) {
    auto* canvasObj = w.createObject("Canvas");
    canvasObj->addComponent<engine::Canvas>();
    GameObject* back = ui("Back", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 400});
    back->addComponent<engine::Image>();
    GameObject* play = ui("Play", back, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 80});
    play->addComponent<engine::Image>();
    auto* playButton = play->addComponent<engine::Button>();
    GameObject* label = ui("Label", play, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    label->addComponent<engine::Text>()->text = "Play";
    GameObject* hint = ui("Hint", canvasObj, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 150}, {600, 60});
    hint->addComponent<engine::Image>()->raycastTarget = false;  // decoration over the panel

    render::Canvas cv;
    cv.pixels = {2520, 1080};  // 21:9: canvas 1680 x 720, centre at (840, 360)
    UiHit h = hitTest(w, cv, {840, 360});
    ASSERT_TRUE(h);
    EXPECT_EQ(h.object, play);  // the label has no target of its own; the button's image is hit
    EXPECT_EQ(h.button, playButton);
    h = hitTest(w, cv, {840, 510});  // under the decoration: the panel
    EXPECT_EQ(h.object, back);
    EXPECT_EQ(h.button, nullptr);
    EXPECT_FALSE(hitTest(w, cv, {10, 10}));
    play->setActive(false);
    EXPECT_EQ(hitTest(w, cv, {840, 360}).object, back);
    EXPECT_EQ(windowToCanvas({1260, 540}, {2520, 1080}, cv), glm::vec2(840, 360));
}

TEST_F(WorldFixture, RouteArrowRowIsOneDrawThatScrollsWithoutUploadsAndLeavesWithItsObject) {
    auto opened = testgl::offscreenWindow({160, 90});
    ASSERT_TRUE(opened) << opened.error();
    auto win = std::move(*opened);
    auto made = RenderSystem::create(win.get());
    ASSERT_TRUE(made) << made.error();
    auto sys = *made;
    w.addSystem(sys);
    camera("Cam", {0, 20, -20}, {0, 0, 10});
    GameObject* route = mesh("Route", "route_arrows", {0, 0, 0});
    route->getComponent<MeshRenderer>()->length = 3;
    for (float z : {0.f, 6.f, 12.f}) w.createObject("Arrow", route)->transform().setPosition({0, 0, z});
    auto* r = route->getComponent<MeshRenderer>();
    w.frame(1 / 60.f);
    const std::size_t cached = sys->builder().meshes().size();
    const std::uint64_t uploads = sys->renderer()->meshUploads();
    const MeshData arrow = procedural::guideArrow(procedural::chevronStrip(3.f));
    for (float offset : {-0.1f, -0.2f, -0.35f}) {
        r->textureOffset = {offset, 0};
        w.frame(1 / 60.f);
        EXPECT_EQ(sys->frameStats().dynamicDraws, 1u);
        EXPECT_EQ(sys->frameStats().triangles, 3 * arrow.triangles());
    }
    EXPECT_EQ(sys->renderer()->meshUploads(), uploads);  // scrolling sends no geometry
    w.destroy(route);
    w.frame(1 / 60.f);
    EXPECT_EQ(sys->builder().meshes().size(), cached - 1);  // the row's own mesh went with it
    w.frame(1 / 60.f);  // the destroy took effect at the end of the last frame
    EXPECT_EQ(sys->frameStats().dynamicDraws, 0u);
}

TEST_F(WorldFixture, RenderSystemDrawsTheWorldAndSavesScaledScreenshots) {
    auto opened = testgl::offscreenWindow({320, 180});
    ASSERT_TRUE(opened) << opened.error();
    auto win = std::move(*opened);
    auto made = RenderSystem::create(win.get());
    ASSERT_TRUE(made) << made.error();
    auto sys = *made;
    w.addSystem(sys);
    camera("Cam", {0, 0.5f, -5}, {0, 0.5f, 0});
    GameObject* box = mesh("Box", "box", {0, 0, 0}, {0.1f, 0.2f, 0.9f, 1});
    box->getComponent<MeshRenderer>()->emissive = 1;
    auto* canvasObj = w.createObject("Canvas");
    canvasObj->addComponent<engine::Canvas>();
    GameObject* gauge = ui("Gauge", canvasObj, {0, 0}, {0, 0}, {100, 100}, {200, 200});
    auto* img = gauge->addComponent<engine::Image>();
    img->sprite = "white";
    img->color = {0, 1, 0, 1};
    img->fillMethod = engine::FillMethod::Horizontal;
    img->setFillAmount(0.5f);
    w.frame(1 / 60.f);
    EXPECT_EQ(sys->frameStats().dynamicDraws, 1u);
    EXPECT_GE(sys->frameStats().uiDraws, 1u);
    EXPECT_EQ(sys->uiElements().size(), 2u);

    const std::string path = (std::filesystem::temp_directory_path() / "busline_world_shot.png").string();
    auto shot = sys->screenshot(w, path, 2);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);

    // The picture itself: box in the middle, left half of the gauge green, right half sky.
    UiDrawList list(sys->canvas());
    drawUi(sys->uiElements(), list, sys->font(), 0);
    Scene3D s;
    sys->builder().build(w, s);
    render::Image img2 = sys->renderer()->renderToImage(s, &list, {320, 180});
    auto px = [&](int x, int y) { return img2.at(x, y); };
    EXPECT_NEAR(px(160, 100).b, 230, 6);
    // The gauge is canvas 0..200 square (centred on its anchor at 100, 100), pixels 0..50.
    EXPECT_EQ(px(12, 25).g, 255);  // inside the filled left half
    EXPECT_EQ(px(12, 25).r, 0);
    EXPECT_GT(px(40, 25).r, 100);  // the empty half shows the sky
}

TEST_F(WorldFixture, AStaticMovedAfterTheFirstFrameIsDrawnAtItsNewPlace) {
    auto opened = testgl::offscreenWindow({320, 180});
    ASSERT_TRUE(opened) << opened.error();
    auto win = std::move(*opened);
    auto made = RenderSystem::create(win.get());
    ASSERT_TRUE(made) << made.error();
    auto sys = *made;
    w.addSystem(sys);
    camera("Cam", {0, 0.5f, -5}, {0, 0.5f, 0});
    GameObject* box = mesh("Gate", "box", {-1.2f, 0, 0}, {0.9f, 0.1f, 0.1f, 1}, true);
    box->getComponent<MeshRenderer>()->emissive = 1;
    auto picture = [&] {
        w.frame(1 / 60.f);
        Scene3D s;
        sys->builder().build(w, s);
        return sys->renderer()->renderToImage(s, nullptr, {320, 180});
    };
    // Looking along +z, x = -1.2 m is right of the middle and x = 1.2 m left of it.
    const int oldPlace = 160 + 37, newPlace = 160 - 37;
    render::Image before = picture();
    EXPECT_EQ(sys->frameStats().staticDraws, 1u);
    auto px = [](const render::Image& im, int x) {
        const auto c = im.at(x, 100);
        return glm::ivec3(c.r, c.g, c.b);
    };
    // A batch bakes the colour into its vertices, a moving item has it in the material: a unit off.
    auto near = [](glm::ivec3 a, glm::ivec3 b) {
        return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::ivec3(3)));
    };
    const glm::ivec3 red = px(before, oldPlace), sky = px(before, newPlace);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.b, 60);
    EXPECT_GT(sky.b, 150);
    box->transform().setPosition({1.2f, 0, 0});
    render::Image after = picture();
    EXPECT_EQ(sys->frameStats().staticDraws, 0u);
    EXPECT_EQ(sys->frameStats().dynamicDraws, 1u);
    EXPECT_TRUE(near(px(after, newPlace), red)) << "the box where it now stands";
    EXPECT_TRUE(near(px(after, oldPlace), sky)) << "the old place shows the sky";
}

}  // namespace
