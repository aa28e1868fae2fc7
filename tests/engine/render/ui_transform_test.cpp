// UI elements turned and scaled about their pivot: drawn offscreen and hit where they are drawn.
#include <gtest/gtest.h>

#include "engine/core/world.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/ui_layout.hpp"
#include "engine/render/window.hpp"
#include "tests/engine/render/offscreen_gl.hpp"

using namespace engine;
using namespace engine::render;

namespace {

constexpr glm::ivec2 kSize{320, 180};  // a quarter of the reference: 4 canvas units a pixel

struct UiTransform : ::testing::Test, testgl::OffscreenGl {
    void SetUp() override {
        auto opened = open(kSize);
        ASSERT_TRUE(opened) << opened.error();
        auto* canvasObj = w.createObject("Canvas");
        canvasObj->addComponent<engine::Canvas>();
        // A dial's needle: 24 x 240 units standing on its pivot at the screen's centre.
        needle = w.createObject("Needle", canvasObj);
        auto* rt = needle->addComponent<RectTransform>();
        rt->pivot = {0.5f, 1.f};
        rt->sizeDelta = {24, 240};
        needle->addComponent<engine::Image>()->sprite = "white";
        needle->getComponent<engine::Image>()->color = {1, 0, 0, 1};
        cv.pixels = kSize;
    }
    render::Image draw() {
        UiDrawList list(cv);
        drawUi(layoutUi(w, cv), list, *font, 0);
        return renderer->renderToImage(scene, &list, kSize);
    }
    static bool red(Rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }

    World w;
    GameObject* needle = nullptr;
    render::Canvas cv;
    Scene3D scene;
};

TEST_F(UiTransform, TheNeedleTurnsAboutItsPivotAndIsHitWhereItIsDrawn) {
    // Positive z turns counter-clockwise on screen, as the dial's negative angles turn it clockwise.
    struct Case {
        float z;
        glm::vec2 scale;
        glm::vec2 tip;  // unit direction from the pivot to the needle's tip, y down
        float reach;    // canvas units from the pivot to the tip
    } cases[] = {
        {0, {1, 1}, {0, -1}, 240},
        {-90, {1, 1}, {1, 0}, 240},
        {90, {1, 1}, {-1, 0}, 240},
        {180, {1, 1}, {0, 1}, 240},
        {-45, {1, 1}, {0.7071f, -0.7071f}, 240},
        {0, {1, 0.5f}, {0, -1}, 120},
        {-90, {1, 0.5f}, {1, 0}, 120},
    };
    const glm::vec2 pivot{640, 360};
    for (const auto& c : cases) {
        needle->transform().setLocalEulerAngles({0, 0, c.z});
        needle->transform().setLocalScale({c.scale.x, c.scale.y, 1});
        render::Image img = draw();
        auto px = [&](glm::vec2 canvasPoint) {
            const glm::ivec2 p = glm::ivec2(canvasPoint / 4.f);
            return img.at(p.x, p.y);
        };
        const glm::vec2 side{-c.tip.y, c.tip.x};
        SCOPED_TRACE(testing::Message() << "z " << c.z << " scale y " << c.scale.y);
        EXPECT_TRUE(red(px(pivot + c.tip * c.reach * 0.8f)));   // along the needle
        EXPECT_FALSE(red(px(pivot + c.tip * (c.reach + 24))));  // past its tip
        EXPECT_FALSE(red(px(pivot + side * c.reach * 0.8f)));   // where a wrong turn would put it
        EXPECT_FALSE(red(px(pivot - c.tip * c.reach * 0.5f)));  // behind the pivot
        EXPECT_EQ(hitTest(w, cv, pivot + c.tip * c.reach * 0.8f).object, needle);
        EXPECT_FALSE(hitTest(w, cv, pivot + side * c.reach * 0.8f));
    }
}

TEST_F(UiTransform, ChildrenTurnWithTheirParentAndAZeroScaleIsNeitherDrawnNorHit) {
    // A label riding on the needle's tip goes round with it.
    auto* cap = w.createObject("Cap", needle);
    auto* rt = cap->addComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0.5f, 0.f};
    rt->sizeDelta = {40, 40};
    cap->addComponent<engine::Image>()->sprite = "white";
    cap->getComponent<engine::Image>()->color = {1, 0, 0, 1};
    needle->getComponent<engine::Image>()->color = {0, 0, 1, 1};
    needle->transform().setLocalEulerAngles({0, 0, -90});
    render::Image img = draw();
    EXPECT_TRUE(red(img.at(880 / 4, 360 / 4)));  // the tip now points right
    EXPECT_FALSE(red(img.at(640 / 4, 120 / 4)));
    EXPECT_EQ(hitTest(w, cv, {880, 360}).object, cap);

    needle->transform().setLocalScale({0, 0, 1});
    img = draw();
    EXPECT_FALSE(red(img.at(880 / 4, 360 / 4)));
    EXPECT_FALSE(hitTest(w, cv, {880, 360}));
}

TEST_F(UiTransform, AScaledDownViewFillsTheFrameAndLeavesTheUiSharp) {
    // The needle stands still; a 3D view at half resolution is scaled up under it.
    for (float scale : {1.f, 0.5f}) {
        renderer->setResolutionScale(scale);
        render::Image img = draw();
        SCOPED_TRACE(scale);
        EXPECT_EQ(renderer->stats().sceneScaled, scale < 1);
        const glm::vec4 cc = scene.env.clearColor * 255.f;
        for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(kSize.x - 1, kSize.y - 1),
                             glm::ivec2(kSize.x - 1, 0), glm::ivec2(10, kSize.y - 1)})
            EXPECT_NEAR(img.at(p.x, p.y).g, cc.g, 3) << "corner " << p.x << "," << p.y << " holds the sky";
        // The needle's edge columns: 24 units wide at 4 units a pixel, x 157..162 exactly.
        EXPECT_TRUE(red(img.at(157, 60)));
        EXPECT_TRUE(red(img.at(162, 60)));
        EXPECT_FALSE(red(img.at(155, 60)));
        EXPECT_FALSE(red(img.at(164, 60)));
    }
}

}  // namespace
