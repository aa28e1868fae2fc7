// Every control of every screen, on a 20:9 phone and a 4:3 tablet with a notch, rounded corners
// and a gesture bar: drawn inside the safe area, and taking touches on at least 48 dp each way.
// Each screen is checked as it opens and with every dialog and panel it holds switched on, so a
// dialog that opens later is checked too.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/render/ui_layout.hpp"
#include "engine/ui/ui_components.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

using engine::render::Rect;
using engine::render::UiElement;

struct Screen {
    const char* what;
    glm::ivec2 pixels;
    float dpi;
    glm::vec4 insets;  // left, top, right, bottom, pixels
};

// Landscape, as the game is played: the notch (or camera hole) on the left, rounded corners on the
// right, the gesture bar along the bottom.
const Screen kScreens[] = {
    {"20:9 phone 2400x1080 at 400 dpi", {2400, 1080}, 400, {132, 0, 48, 63}},
    {"20:9 2400x1080 at tablet density 264 dpi", {2400, 1080}, 264, {132, 0, 48, 63}},
    {"4:3 tablet 2048x1536 at 264 dpi", {2048, 1536}, 264, {96, 32, 32, 40}},
    {"4:3 2048x1536 at phone density 400 dpi", {2048, 1536}, 400, {96, 32, 32, 40}},
};

Rect bounds(const UiElement& e, const Rect& r) {
    glm::vec2 lo(1e30f), hi(-1e30f);
    for (glm::vec2 c : {glm::vec2(r.x, r.y), glm::vec2(r.x + r.w, r.y), glm::vec2(r.x, r.y + r.h),
                        glm::vec2(r.x + r.w, r.y + r.h)}) {
        const glm::vec2 p = e.transform(c);
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

bool inside(const Rect& r, const Rect& area) {
    const float tol = 0.5f;
    return r.x >= area.x - tol && r.y >= area.y - tol && r.x + r.w <= area.x + area.w + tol &&
           r.y + r.h <= area.y + area.h + tol;
}

std::string pathOf(engine::GameObject& g) {
    std::string p = g.name;
    for (auto* q = g.parent(); q; q = q->parent()) p = q->name + "/" + p;
    return p;
}

/// Problems with the controls shown now, one line each.
std::vector<std::string> check(engine::World& world, const Screen& s) {
    engine::render::Canvas canvas;
    canvas.pixels = s.pixels;
    canvas.dpi = s.dpi;
    canvas.safeInsets = s.insets;
    const Rect safe = canvas.safeRect();
    const float dp = canvas.dpPerUnit();
    std::vector<std::string> bad;
    for (const UiElement& e : engine::render::layoutUi(world, canvas)) {
        auto* b = e.object->getComponent<engine::Button>();
        auto* f = e.object->getComponent<engine::InputField>();
        if (!(b && b->enabled()) && !(f && f->enabled())) continue;
        const Rect drawn = bounds(e, e.rect), target = bounds(e, e.target);
        if (drawn.w < 1 || drawn.h < 1) continue;  // collapsed to nothing: not on screen
        if (!inside(drawn, safe))
            bad.push_back(fmt::format("{}: drawn at {:.0f},{:.0f} {:.0f}x{:.0f}, outside the safe area",
                                      pathOf(*e.object), drawn.x, drawn.y, drawn.w, drawn.h));
        if (!inside(target, safe))
            bad.push_back(fmt::format("{}: touch target outside the safe area", pathOf(*e.object)));
        if (std::min(target.w, target.h) * dp < engine::render::Canvas::kMinTargetDp - 0.01f)
            bad.push_back(fmt::format("{}: touch target {:.0f}x{:.0f} dp", pathOf(*e.object), target.w * dp,
                                      target.h * dp));
    }
    return bad;
}

void switchEverythingOn(engine::GameObject& g) {
    if (!g.activeSelf()) g.setActive(true);
    for (auto& c : g.children()) switchEverythingOn(*c);
}

}  // namespace

TEST(SafeArea, EveryControlOfEveryScreenIsInsideAndBigEnoughToTouch) {
    testing_support::GameWorld probe;
    const auto scenes = probe.loader.buildOrder();
    ASSERT_GT(scenes.size(), 10u);
    int controls = 0;
    for (const std::string& name : scenes) {
        SCOPED_TRACE(name);
        testing_support::GameWorld g;
        g.load(name);
        g.frames(3);
        for (const Screen& s : kScreens) {
            SCOPED_TRACE(s.what);
            for (auto& line : check(g.world, s)) ADD_FAILURE() << "as it opens: " << line;
        }
        // Every dialog and panel at once: each control is placed by its own anchors, so their
        // overlap does not matter here. Nothing runs after this, so nothing they start takes effect.
        for (auto& root : g.world.activeScene().roots)
            if (root->getComponent<engine::Canvas>()) switchEverythingOn(*root);
        for (const Screen& s : kScreens) {
            SCOPED_TRACE(s.what);
            for (auto& line : check(g.world, s)) ADD_FAILURE() << "with everything shown: " << line;
        }
        for (const UiElement& e : engine::render::layoutUi(g.world, {}))
            if (auto* b = e.object->getComponent<engine::Button>(); b && b->enabled()) ++controls;
    }
    EXPECT_GT(controls, 100);
}
