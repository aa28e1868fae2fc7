// The UI on a phone's screen: controls kept clear of a notch, rounded corners and the gesture bar,
// backdrops still edge to edge, touch targets grown to 48 dp without taking a neighbour's taps.
#include <gtest/gtest.h>

#include "engine/core/world.hpp"
#include "engine/render/ui_layout.hpp"
#include "engine/ui/ui_components.hpp"

using namespace engine;
using namespace engine::render;

namespace {

struct SafeLayout : ::testing::Test {
    void SetUp() override {
        canvasObj = w.createObject("Canvas");
        canvasObj->addComponent<engine::Canvas>();
        backdrop = place("Backdrop", canvasObj, {0, 0}, {1, 1}, {0, 0}, {0, 0}, false);
        // Anchored to the top-left corner, and a button half over the bottom edge as a fixed
        // y from the top puts one on a shorter screen.
        corner = place("Corner", backdrop, {0, 0}, {0, 0}, {80, 50}, {120, 60}, true);
        label = place("Label", corner, {0, 0}, {1, 1}, {0, 0}, {0, 0}, false);
        low = place("Low", backdrop, {0, 0}, {0, 0}, {640, 700}, {200, 60}, true);
        parked = place("Parked", backdrop, {0, 0}, {0, 0}, {-400, 300}, {100, 60}, true);
    }
    GameObject* place(const char* name, GameObject* parent, glm::vec2 amin, glm::vec2 amax, glm::vec2 pos,
                      glm::vec2 size, bool button) {
        auto* g = w.createObject(name, parent);
        auto* rt = g->addComponent<RectTransform>();
        rt->anchorMin = amin, rt->anchorMax = amax, rt->anchoredPosition = pos, rt->sizeDelta = size;
        g->addComponent<engine::Image>()->sprite = "white";
        if (button) g->addComponent<engine::Button>();
        return g;
    }
    const UiElement& of(const std::vector<UiElement>& ui, GameObject* g) {
        for (auto& e : ui)
            if (e.object == g) return e;
        throw std::runtime_error("not laid out");
    }
    World w;
    GameObject *canvasObj = nullptr, *backdrop = nullptr, *corner = nullptr, *label = nullptr, *low = nullptr,
               *parked = nullptr;
};

TEST_F(SafeLayout, ControlsMoveClearOfTheInsetsAndBackdropsStayEdgeToEdge) {
    render::Canvas cv;
    cv.pixels = {2400, 1080};           // 1.5 pixels a unit: a canvas of 1600 x 720 units
    cv.safeInsets = {132, 30, 48, 63};  // notch left, corners, gesture bar at the bottom
    const Rect safe = cv.safeRect();    // 88, 20 .. 1568, 678
    EXPECT_FLOAT_EQ(safe.x, 88);
    EXPECT_FLOAT_EQ(safe.y + safe.h, 678);
    auto ui = layoutUi(w, cv);
    EXPECT_EQ(of(ui, backdrop).rect, (Rect{0, 0, 1600, 720}));
    // Anchored in the safe part: the corner button sits 80 units in from the notch's edge, with its
    // label (stretched over it) drawn on it.
    EXPECT_EQ(of(ui, corner).rect, (Rect{88 + 80 - 60, 20 + 50 - 30, 120, 60}));
    EXPECT_EQ(of(ui, label).rect, of(ui, corner).rect);
    // Half over the gesture bar: moved up to its edge.
    EXPECT_FLOAT_EQ(of(ui, low).rect.y + of(ui, low).rect.h, 678);
    // Off the screen on purpose: left where it is.
    EXPECT_FLOAT_EQ(of(ui, parked).rect.x, 88 - 400 - 50);
    // Without insets nothing moves from where the anchors alone put it.
    cv.safeInsets = glm::vec4(0);
    ui = layoutUi(w, cv);
    EXPECT_EQ(of(ui, corner).rect, (Rect{20, 20, 120, 60}));
}

TEST_F(SafeLayout, SmallControlsTakeTouchesOn48DpWithoutStealingANeighboursTaps) {
    render::Canvas cv;
    cv.pixels = {2400, 1080};
    cv.dpi = 400;  // 0.6 dp a unit: 48 dp is 80 units
    // Two 40-unit buttons side by side, 50 units apart centre to centre; the right one drawn later.
    auto* a = place("A", backdrop, {0, 0}, {0, 0}, {400, 400}, {40, 40}, true);
    auto* b = place("B", backdrop, {0, 0}, {0, 0}, {450, 400}, {40, 40}, true);
    auto ui = layoutUi(w, cv);
    const Rect ta = of(ui, a).target;
    EXPECT_FLOAT_EQ(ta.w, 80);
    EXPECT_FLOAT_EQ(ta.h, 80);
    struct Case {
        glm::vec2 at;
        GameObject* gets;
    } cases[] = {
        {{400, 400}, a},  // A's centre
        {{418, 400}, a},  // A's drawn right edge, inside B's grown target: A's own
        {{375, 400}, a},  // outside A's drawing, in its target
        {{400, 435}, a},  // below it, in its target
        {{425, 400}, b},  // between the two drawings, in B's target (drawn above)
        {{400, 445}, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        auto hit = hitTest(ui, c.at);
        if (!c.gets) {
            EXPECT_FALSE(hit.button);
            continue;
        }
        ASSERT_TRUE(hit.button);
        EXPECT_EQ(hit.object, c.gets);
    }
    // The backdrop's drawing under a grown target does not hide the control above it.
    backdrop->getComponent<engine::Image>()->raycastTarget = true;
    ui = layoutUi(w, cv);
    EXPECT_EQ(hitTest(ui, {375, 400}).object, a);
    // At a desktop's density (a pixel a dp, 1.5 pixels a unit) 48 dp is 32 units: no growth.
    cv.dpi = 160;
    ui = layoutUi(w, cv);
    EXPECT_EQ(of(ui, a).target, of(ui, a).rect);
}

}  // namespace
