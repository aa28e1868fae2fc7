// Draws the pictures in docs/ from scene objects, through the same RenderSystem the game uses:
//   docs/render_city_street.png  a city street with a bus, traffic, people, glows and the HUD
//   docs/render_ui_panel.png     a level-complete dialog over the dimmed street
//   docs/render_buses.png        the sixteen buses side by side
// Usage: render_docs_screenshots OUTPUT_DIR   (runs offscreen, no display needed)
#include <cstdio>
#include <string>

#include "engine/render/window.hpp"
#include "engine/render/world_render.hpp"
#include "tests/engine/render/offscreen_gl.hpp"

using namespace engine;
using namespace engine::render;

namespace {

// Builds three scenes in code and saves each as a PNG from an offscreen window. Small helpers
// create one object with its component, the build functions combine them into a street, a HUD, a
// dialog and a row of buses, and shoot() advances the world one frame before saving it. The
// street, HUD and dialog share one world, photographed once before the dialog is added and once
// after, so that order matters. The buses get a world and render system of their own. Objects made
// by meshObj are static unless the caller passes false, as the vehicles and people do.
GameObject* meshObj(World& w, const std::string& name, const char* kind, Vec3 at, float yaw = 0,
                    bool isStatic = true, GameObject* parent = nullptr) {
    auto* go = w.createObject(name, parent);
    go->transform().setPosition(at);
    go->transform().setEulerAngles({0, yaw, 0});
    auto* m = go->addComponent<MeshRenderer>();
    m->mesh = kind;
    m->isStatic = isStatic;
    return go;
}

// Anchors are fractions of the parent, with y running down: 0 is the top edge and 1 the bottom.
// With equal anchors, size is the real size. With anchors 0 to 1 it is added to the parent's, so
// {0, 0} fills the parent and {-30, -30} in a 72 by 72 parent gives 42 by 42.
GameObject* uiObj(World& w, const char* name, GameObject* parent, Vec2 amin, Vec2 amax, Vec2 pivot, Vec2 pos,
                  Vec2 size) {
    auto* go = w.createObject(name, parent);
    auto* rt = go->addComponent<RectTransform>();
    rt->anchorMin = amin, rt->anchorMax = amax, rt->pivot = pivot, rt->anchoredPosition = pos,
    rt->sizeDelta = size;
    return go;
}

// The component type is written engine::Image because engine::render has an Image too, and both
// namespaces are open here. The component is returned so that callers can go on to set its fill.
engine::Image* image(GameObject* go, const char* sprite, Color c) {
    auto* i = go->addComponent<engine::Image>();
    i->sprite = sprite;
    i->color = c;
    return i;
}

engine::Text* text(GameObject* go, const char* s, int size, TextAlign a = TextAlign::MiddleCenter,
                   Color c = {1, 1, 1, 1}) {
    auto* t = go->addComponent<engine::Text>();
    t->text = s, t->fontSize = size, t->alignment = a, t->color = c;
    return t;
}

// Turns 0..255 channels into 0..1. A negative a keeps the colour's own alpha, which leaves 0 free
// to mean fully transparent.
Color rgba(Rgba c, float a = -1) { return {c.r / 255.f, c.g / 255.f, c.b / 255.f, a < 0 ? c.a / 255.f : a}; }

void buildStreet(World& w) {
    auto* cam = w.createObject("Main Camera");
    cam->transform().setPosition({-4.5f, 4.6f, -4.f});
    cam->transform().lookAt({2.5f, 1.0f, 22.f});
    cam->addComponent<render::Camera>()->fieldOfView = 55;
    auto* sun = w.createObject("Sun");
    sun->transform().setEulerAngles({50, 35, 0});
    sun->addComponent<Light>();
    w.createObject("Settings")->addComponent<RenderSettings>();

    auto* city = w.createObject("City");
    // The street runs along Z with a crossing ahead, pavements and blocks either side.
    for (int i = -3; i < 10; ++i) {
        // Tiles are 10 apart, from z = -30 to 90. Tile 4, at z = 40, is the crossing and gets no
        // pavement, because the side roads leave there.
        const bool junction = i == 4;
        meshObj(w, "Road", junction ? "junction_cross" : "road", {0, 0, i * 10.f}, 0, true, city);
        if (junction) continue;
        meshObj(w, "PavementL", "pavement", {-10.f, 0, i * 10.f}, 0, true, city)
            ->getComponent<MeshRenderer>()
            ->width = 10;
        meshObj(w, "PavementR", "pavement", {10.f, 0, i * 10.f}, 0, true, city)
            ->getComponent<MeshRenderer>()
            ->width = 10;
    }
    // Ground under the blocks.
    for (float x : {-26.f, 26.f}) {
        // Centred on 26 and 22 wide, a yard runs from x = 15 to 37, starting where the pavement
        // centred on 10 ends.
        auto* g = meshObj(w, "Yard", "pavement", {x, -0.05f, 30.f}, 0, true, city);
        g->getComponent<MeshRenderer>()->width = 22, g->getComponent<MeshRenderer>()->depth = 140;
    }
    // Side roads at the crossing.
    for (int k = 1; k < 5; ++k) {
        // A quarter turn lays the road tile along X. Counting starts at 1 because the crossing
        // tile already covers x = 0.
        meshObj(w, "SideRoad", "road", {k * 10.f, 0, 40.f}, 90, true, city);
        meshObj(w, "SideRoad", "road", {-k * 10.f, 0, 40.f}, 90, true, city);
    }
    int seed = 3;
    // Steps of two give a building on each side at z = -15, 5, 25, 65 and 85; i = 4 is left out to
    // keep the crossing open.
    for (int i = -2; i < 9; i += 2) {
        if (i == 4 || i == 3) continue;
        for (float side : {-1.f, 1.f}) {
            // The two sides are turned opposite ways, so both rows show the street the same face.
            auto* b = meshObj(w, "Building", "building", {side * 21.f, 0, i * 10.f + 5.f},
                              side > 0 ? -90.f : 90.f, true, city);
            auto* m = b->getComponent<MeshRenderer>();
            // Spreads heights over 2 to 10 floors without randomness, so every run draws the same
            // street: seed 3 gives 2 + 15 % 9 = 8, seed 4 gives 2 + 20 % 9 = 4.
            m->floors = 2 + (seed * 5) % 9;
            m->width = 18, m->depth = 12, m->colorIndex = seed, m->seed = seed;
            ++seed;
        }
    }
    meshObj(w, "Hotel", "hotel", {24.f, 0, 70.f}, -90, true, city);
    for (int i = 1; i < 10; ++i) {
        if (i == 4) continue;
        // Left trees stand 3 past the tile's centre and right ones 8, so the two rows are
        // staggered. Yaw and seed change with i to vary their look.
        meshObj(w, "Tree", "tree", {-7.f, 0.15f, i * 10.f + 3.f}, float(i * 40), true, city)
            ->getComponent<MeshRenderer>()
            ->seed = i + 3;
        meshObj(w, "Tree", "tree", {7.f, 0.15f, i * 10.f + 8.f}, float(i * 25), true, city)
            ->getComponent<MeshRenderer>()
            ->seed = i + 4;
    }
    meshObj(w, "Bay", "parking_bay", {2.6f, 0, 18.f}, 0, true, city)->getComponent<MeshRenderer>()->width =
        3.6f;
    meshObj(w, "Barrier", "barrier", {-4.f, 0.15f, 55.f}, 0, true, city);
    meshObj(w, "Ramp", "ramp", {-2.5f, 0, 75.f}, 0, true, city);

    // Moving things: the bus pulling into the bay, traffic, people.
    auto* bus = meshObj(w, "Bus2", "bus", {2.4f, 0, 10.f}, 0, false);
    auto* bm = bus->getComponent<MeshRenderer>();
    bm->number = 2, bm->castShadow = true, bm->specular = 0.35f, bm->wheelAngle = 0.7f, bm->steerAngle = 8;
    // Cars at x = -2.5 are turned 180 and the one at 2.5 is not, so the lanes run opposite ways.
    // The last car is on the side road, at z = 41.5 and turned -90.
    const struct {
        float x, z, yaw;
        int style, color;
    } cars[] = {{-2.5f, 30, 180, 0, 0}, {-2.5f, 48, 180, 3, 0}, {2.5f, 36, 0, 1, 1}, {14, 41.5f, -90, 2, 2}};
    int n = 0;
    for (auto& c : cars) {
        auto* car = meshObj(w, "Car" + std::to_string(n++), "car", {c.x, 0, c.z}, c.yaw, false);
        auto* m = car->getComponent<MeshRenderer>();
        m->style = c.style, m->colorIndex = c.color, m->castShadow = true, m->specular = 0.4f;
    }
    const struct {
        float x, z, yaw;
        int skin, shirt;
        const char* mode;
    } people[] = {{5.6f, 14, -90, 0, 1, "walk"},
                  {6.2f, 16, -100, 2, 3, ""},
                  {6.4f, 20, 180, 1, 0, "dance"},
                  {-6, 8, 0, 3, 4, "walk"},
                  {-5.5f, 22, 180, 1, 2, ""}};
    for (auto& p : people) {
        auto* go = meshObj(w, "Person", "person", {p.x, 0.15f, p.z}, p.yaw, false);
        auto* m = go->getComponent<MeshRenderer>();
        m->skin = p.skin, m->shirt = p.shirt, m->castShadow = true;
        auto* a = go->addComponent<Animator>();
        // An empty mode sets no flag and leaves the animator in its initial state.
        if (*p.mode) a->SetBool(p.mode, true);
    }
    // A police car with its emergency glows.
    auto* police = meshObj(w, "Police", "car", {-2.5f, 0, 64.f}, 180, false);
    police->getComponent<MeshRenderer>()->colorIndex = 2;
    police->getComponent<MeshRenderer>()->castShadow = true;
    auto* blue = w.createObject("car1BL", police);
    // Local to the car, so the glow follows it. The car is turned 180, which mirrors x: 0.45 here
    // ends up at -2.5 - 0.45 = -2.95 in the world.
    blue->transform().setLocalPosition({0.45f, 1.65f, 0});
    blue->addComponent<Glow>()->size = 2.2f;
    auto* red = w.createObject("car1RL", police);
    red->transform().setLocalPosition({-0.45f, 1.65f, 0});
    auto* rg = red->addComponent<Glow>();
    rg->color = rgba(palette::glowRed);
    rg->setEnabled(false);  // the double flash shows one colour at a time
}

// Lays out the HUD on one canvas. Panels are pinned to a corner or edge by giving anchor and pivot
// the same value, so each offset is the gap from that edge and the layout holds at other window
// sizes.
void buildHud(World& w) {
    auto* canvas = w.createObject("Canvas");
    canvas->addComponent<engine::Canvas>();
    // Top bar: level and countdown on rounded panels.
    auto* lvl = uiObj(w, "LevelPanel", canvas, {0, 0}, {0, 0}, {0, 0}, {24, 20}, {250, 64});
    image(lvl, "panel", rgba(palette::uiPanel));
    text(uiObj(w, "Text", lvl, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "Level 3", 32);
    // Mirrors the level panel: anchored and pivoted on the right, its right edge sits 24 in from
    // the canvas edge.
    auto* timer = uiObj(w, "TimerPanel", canvas, {1, 0}, {1, 0}, {1, 0}, {-24, 20}, {250, 64});
    image(timer, "panel", rgba(palette::uiPanel));
    text(uiObj(w, "Text", timer, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "02:45", 34,
         TextAlign::MiddleCenter, rgba(palette::uiAccent));
    auto* pause = uiObj(w, "Pause", canvas, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 20}, {72, 72});
    image(pause, "circle", rgba(palette::uiPanel));
    image(uiObj(w, "Icon", pause, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-30, -30}), "pause", {1, 1, 1, 1});
    pause->addComponent<engine::Button>();
    // Parking gauge: the bay's fill, radial.
    auto* gauge = uiObj(w, "ParkingGauge", canvas, {0, 0}, {0, 0}, {0, 0}, {24, 104}, {120, 120});
    image(gauge, "circle", rgba(palette::uiPanel, 0.7f));
    // A child of its own, so the fill cuts only the ring and leaves the disc behind it whole. It
    // is 16 smaller than the gauge, 104 across.
    auto* fill = image(uiObj(w, "Fill", gauge, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-16, -16}), "ring",
                       rgba(palette::uiGood));
    fill->fillMethod = engine::FillMethod::Radial360;
    fill->fillOrigin = 2;
    fill->setFillAmount(0.65f);
    text(uiObj(w, "Label", gauge, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "P", 40);
    // Driving controls: steering arrows on the left, nitro and pedals on the right.
    auto button = [&](const char* name, Vec2 anchor, Vec2 pos, Vec2 size, const char* icon, Color tint) {
        auto* b = uiObj(w, name, canvas, anchor, anchor, anchor, pos, size);
        image(b, "panel", rgba(palette::uiPanel, 0.75f));
        image(uiObj(w, "Icon", b, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-size.x * 0.35f, -size.y * 0.35f}),
              icon, tint);
        b->addComponent<engine::Button>();
        return b;
    };
    button("Left", {0, 1}, {30, -30}, {130, 130}, "arrow_left", {1, 1, 1, 1});
    // Left covers x from 30 to 160, so starting at 180 leaves a gap of 20.
    button("Right", {0, 1}, {180, -30}, {130, 130}, "arrow_right", {1, 1, 1, 1});
    // Offsets are from the right edge, so a button's width counts towards its neighbour: Gas takes
    // -140 to -30, Brake -310 to -190 and Nitro -440 to -330. Widening one means moving those to
    // its left, and the speed panel that ends at -470.
    button("Nitro", {1, 1}, {-330, -40}, {110, 110}, "nitro", rgba(palette::uiAccent));
    button("Brake", {1, 1}, {-190, -30}, {120, 120}, "pedal_brake", rgba(palette::uiBad));
    auto* gas = button("Gas", {1, 1}, {-30, -30}, {110, 170}, "pedal_gas", rgba(palette::uiGood));
    (void)gas;
    // Speed readout with a horizontal nitro bar.
    auto* speed = uiObj(w, "Speed", canvas, {1, 1}, {1, 1}, {1, 1}, {-470, -40}, {150, 70});
    image(speed, "panel", rgba(palette::uiPanel, 0.75f));
    // Moved up by 8 to leave room for the bar along the panel's bottom.
    text(uiObj(w, "Text", speed, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, -8}, {0, -10}), "38 km/h", 28);
    // Stretched across the panel less 24, so 126 wide, and 8 high with its lower edge 8 above the
    // panel's. At a fill of 0.6, about 76 of that is coloured.
    auto* bar = image(uiObj(w, "NitroBar", speed, {0, 1}, {1, 1}, {0.5f, 1}, {0, -8}, {-24, 8}), "white",
                      rgba(palette::uiAccent));
    bar->fillMethod = engine::FillMethod::Horizontal;
    bar->setFillAmount(0.6f);
}

// Adds the dialog to a world that already holds the street and HUD. Its canvas has a higher
// sorting order, so the dimming sheet covers the HUD as well as the street; at 0.55 black, 45
// percent of what lies behind still shows.
void buildDialog(World& w) {
    auto* canvas = w.createObject("DialogCanvas");
    canvas->addComponent<engine::Canvas>()->sortingOrder = 10;
    image(uiObj(w, "Dim", canvas, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "white", {0, 0, 0, 0.55f});
    auto* panel =
        uiObj(w, "GameCompleteDialog", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {620, 470});
    image(panel, "panel", rgba(palette::uiPanelLight));
    auto* head = uiObj(w, "Header", panel, {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 90});
    image(head, "panel", rgba(palette::uiButton));
    text(uiObj(w, "Title", head, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "Level Complete!", 40);
    // Stars sit at x = -96, 0 and 96 from the middle. The centre one has y = 94 instead of 108,
    // which is higher since y runs down, and still clears the 90 high header.
    for (int i = 0; i < 3; ++i)
        image(uiObj(w, "Star", panel, {0.5f, 0}, {0.5f, 0}, {0.5f, 0},
                    {(i - 1) * 96.f, 108 - (i == 1 ? 14.f : 0.f)}, {84, 84}),
              "star", rgba(palette::uiAccent));
    text(uiObj(w, "Body", panel, {0, 0}, {1, 0}, {0.5f, 0}, {0, 210}, {-80, 90}),
         "All passengers delivered on time.\nReward: 900 cash and 90 points", 26, TextAlign::MiddleCenter,
         rgba(palette::uiTextDark));
    auto* field = uiObj(w, "Name", panel, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 312}, {440, 54});
    image(field, "panel_outline", rgba(palette::uiButton));
    auto* f = field->addComponent<engine::InputField>();
    f->text = "Driver Sam";
    // Set directly, as there is no click here to give the field focus.
    f->focused = true;
    // Buttons hang from the panel's bottom centre. At 170 wide, offsets of -190, 0 and 190 leave
    // gaps of 20, and the row of 550 fits the 620 panel. The label's rectangle gives up 40 on the
    // left only, running from 40 to 170, which shifts the centred text away from the icon.
    auto btn = [&](const char* name, float x, const char* icon, const char* label, Rgba c) {
        auto* b = uiObj(w, name, panel, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {x, -24}, {170, 64});
        image(b, "panel", rgba(c));
        b->addComponent<engine::Button>();
        image(uiObj(w, "Icon", b, {0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {16, 0}, {36, 36}), icon, {1, 1, 1, 1});
        text(uiObj(w, "Text", b, {0, 0}, {1, 1}, {0.5f, 0.5f}, {20, 0}, {-40, 0}), label, 26);
    };
    btn("HomeButton", -190, "home", "Menu", palette::uiBad);
    btn("RestartButton", 0, "restart", "Retry", palette::uiButton);
    btn("NextButton", 190, "play", "Next", palette::uiGood);
}

void buildBusLine(World& w) {
    auto* cam = w.createObject("Garage Camera");
    cam->transform().setPosition({24.f, 16.f, -30.f});
    cam->transform().lookAt({24.f, 0.f, 12.f});
    auto* c = cam->addComponent<render::Camera>();
    c->fieldOfView = 50;
    auto* sun = w.createObject("Sun");
    sun->transform().setEulerAngles({55, 30, 0});
    sun->addComponent<Light>();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 7; ++j) {
            // Seventy tiles of 10 by 10 make one floor under both rows. It is lowered by 0.15, the
            // height at which people stand on the street's pavement, so the buses can stand at y =
            // 0.
            auto* p = meshObj(w, "Floor", "pavement", {i * 10.f - 15.f, -0.15f, j * 10.f - 10.f});
            p->getComponent<MeshRenderer>()->width = 10, p->getComponent<MeshRenderer>()->depth = 10;
        }
    for (int n = 1; n <= 16; ++n) {
        // Eight buses to a row, counted from zero: bus 8 is row 0, column 7, and bus 9 starts row
        // 1 at x = 1, z = 17.
        const int row = (n - 1) / 8, col = (n - 1) % 8;
        auto* b = meshObj(w, "Bus" + std::to_string(n), "bus", {col * 6.5f + 1.f, 0, row * 17.f}, 20, false);
        auto* m = b->getComponent<MeshRenderer>();
        m->number = n, m->castShadow = true, m->specular = 0.35f;
        // Shares the bus's position and turn, but is raised by 0.01 so that it doesn't lie in one
        // plane with the floor.
        meshObj(w, "Bay", "parking_bay", {col * 6.5f + 1.f, 0.01f, row * 17.f}, 20)
            ->getComponent<MeshRenderer>()
            ->width = 4.f;
    }
    auto* canvas = w.createObject("Canvas");
    canvas->addComponent<engine::Canvas>();
    auto* title = uiObj(w, "Title", canvas, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 20}, {520, 70});
    image(title, "panel", rgba(palette::uiPanel));
    text(uiObj(w, "Text", title, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}), "Sixteen buses", 36);
}

// Returns 0 or 1 so that main can combine the results. The frame runs first to let the world
// update objects just added, and the statistics are read after the screenshot so that they include
// its drawing.
int shoot(World& w, RenderSystem& sys, const std::string& path) {
    w.frame(1 / 60.f);
    if (auto shot = sys.screenshot(w, path, 1); !shot) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), shot.error().c_str());
        return 1;
    }
    const FrameStats& s = sys.frameStats();
    std::printf("%s: %u draw calls (%u static, %u dynamic, %u ui), %u triangles\n", path.c_str(), s.drawCalls,
                s.staticDraws, s.dynamicDraws, s.uiDraws, s.triangles);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "docs";
    // Uses the default window size, so the pictures follow it if that default changes.
    auto opened = testgl::offscreenWindow({WindowOptions{}.width, WindowOptions{}.height});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    auto win = std::move(*opened);
    int rc = 0;
    {
        // The inner blocks destroy each world and its render system before the next is made, and
        // before the window they were created on.
        World w;
        auto made = RenderSystem::create(win.get());
        if (!made) return std::fprintf(stderr, "%s\n", made.error().c_str()), 1;
        auto sys = *made;
        w.addSystem(sys);
        buildStreet(w);
        buildHud(w);
        // Results are or-ed together, so a failed picture doesn't stop the later ones but still
        // makes the program exit with 1.
        rc |= shoot(w, *sys, dir + "/render_city_street.png");
        // Must come after the first shot, or the dialog would appear in the street picture too.
        buildDialog(w);
        rc |= shoot(w, *sys, dir + "/render_ui_panel.png");
    }
    {
        World w;
        auto made = RenderSystem::create(win.get());
        if (!made) return std::fprintf(stderr, "%s\n", made.error().c_str()), 1;
        auto sys = *made;
        w.addSystem(sys);
        buildBusLine(w);
        rc |= shoot(w, *sys, dir + "/render_buses.png");
    }
    return rc;
}
