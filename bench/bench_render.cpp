// CPU cost of preparing one frame of a city-sized scene: frustum culling of the static batches and
// the moving items, blob shadows and glows, and the HUD's layout (images and FreeType text).
// Target: under 2 ms a frame. Counters report the draw calls the frame issues.
#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/frame_plan.hpp"
#include "engine/render/procedural_meshes.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/window.hpp"
#include "tests/engine/render/fixture_city.hpp"

using namespace engine::render;
namespace pm = engine::render::procedural;

namespace {

// Also sets where traffic wraps: buildDynamic counts 40 m to a block, so cars run from 0 to 480 m
// and start again.
constexpr int kBlocks = 12;  // 480 m x 480 m of streets

struct Dynamic {
    Scene3D scene;
    std::vector<pm::VehicleRig> rigs;
};

// 40 traffic cars, 30 people, the 16 garage buses (one driven, the rest parked) and 4 glows.
Dynamic buildDynamic(const std::vector<MeshId>& carMeshes, const std::vector<MeshId>& busMeshes,
                     MeshId personMesh, const pm::VehicleRig& carRig,
                     const std::vector<pm::VehicleRig>& busRigs, float t) {
    Dynamic d;
    Scene3D& s = d.scene;
    // The camera stands still 22 m behind the first bus, which is at z 40, and faces +z. Only the
    // traffic moves through the view, so it alone changes what is culled from frame to frame.
    s.camera = CameraDesc::lookAt({42.5f, 5.f, 18.f}, {42.5f, 2.f, 60.f}, 60.f);
    auto add = [&](MeshId mesh, MaterialId mat, glm::vec3 at, float yaw, const pm::VehicleRig& rig,
                   float radius) {
        DrawItem it;
        it.mesh = mesh;
        it.material = mat;
        // The item turns about its own origin and is then moved to its place. Swapping the two
        // would swing it around the world origin instead.
        it.model = glm::rotate(glm::translate(glm::mat4(1), at), yaw, glm::vec3(0, 1, 0));
        // The box stands on y = 0 and is centred in x and z. It is taken through the model matrix
        // because culling works on world bounds, which must follow the yaw.
        Aabb local{{-rig.width * 0.5f, 0, -rig.length * 0.5f},
                   {rig.width * 0.5f, rig.height, rig.length * 0.5f}};
        it.worldBounds = local.transformed(it.model);
        it.shadowRadius = radius;
        std::vector<glm::mat4> parts;
        pm::vehiclePose(rig, t * 8.f, 0.1f, parts);
        // Taken before the insert below, so it points at this item's first matrix in the array
        // that all items of the scene share. The first entry of parts is left out, hence the count
        // of one less; an empty parts would make that count wrap.
        it.partsOffset = std::uint32_t(s.parts.size());
        it.partsCount = std::uint32_t(parts.size() - 1);
        s.parts.insert(s.parts.end(), parts.begin() + 1, parts.end());
        s.items.push_back(it);
    };
    for (int i = 0; i < 40; ++i) {
        const float lane = (i % 2) ? 2.5f : -2.5f;
        // Cars start 37 m apart and drive at 10 m/s, wrapping at 480: at t = 0 car 13 is at 481,
        // which becomes 1. Of every four cars, two drive along z and two along x. Car 5 drives
        // along z in the lane at x = 5 * 40 + 2.5 = 202.5, starting at z = 185.
        const float along = std::fmod(i * 37.f + t * 10.f, kBlocks * 40.f);
        if (i % 4 < 2)
            add(carMeshes[std::size_t(i) % carMeshes.size()], 4, {(i % 6) * 40.f + lane, 0, along}, 0, carRig,
                1.2f);
        else
            add(carMeshes[std::size_t(i) % carMeshes.size()], 4, {along, 0, (i % 6) * 40.f + lane}, 1.57f,
                carRig, 1.2f);
    }
    // Rows of four, 4 m apart in x and 16 m in z: bus index 5 stands at x 46.5, z 56. Meshes and
    // rigs are paired by index, so both lists must hold kBusCount entries in the same order.
    for (int b = 0; b < pm::kBusCount; ++b)
        add(busMeshes[std::size_t(b)], 4, {42.5f + (b % 4) * 4.f, 0, 40.f + (b / 4) * 16.f}, 0,
            busRigs[std::size_t(b)], 1.6f);
    for (int p = 0; p < 30; ++p) {
        DrawItem it;
        it.mesh = personMesh;
        it.material = 5;
        glm::vec3 at{37.f + (p % 10) * 1.5f, 0.15f, 30.f + (p / 10) * 12.f};
        it.model = glm::translate(glm::mat4(1), at);
        // People are only translated, never turned, so the world box can be written directly
        // around their position.
        it.worldBounds = {at - glm::vec3(0.4f, 0, 0.4f), at + glm::vec3(0.4f, 1.8f, 0.4f)};
        it.shadowRadius = 0.45f;
        glm::mat4 pose[pm::kPersonParts];
        // Neighbours differ in pose and run 0.1 s apart, so no two people share the same moment of
        // an animation.
        pm::personPose(p % 3 == 0   ? pm::PersonPose::Walk
                       : p % 3 == 1 ? pm::PersonPose::Idle
                                    : pm::PersonPose::Dance,
                       t + p * 0.1f, pose);
        it.partsOffset = std::uint32_t(s.parts.size());
        // The first matrix is left out here too, as for the vehicles.
        it.partsCount = pm::kPersonParts - 1;
        s.parts.insert(s.parts.end(), pose + 1, pose + pm::kPersonParts);
        s.items.push_back(it);
    }
    for (int g = 0; g < 4; ++g)
        s.glows.push_back({{42.f + g, 3.4f, 70.f}, palette::glowRed.vec4(), 1.5f, g % 2 == 0});
    return d;
}

// The driving HUD: panels, icons, gauges and a dozen labels, laid out anew each frame.
void layoutHud(UiDrawList& ui, Font& font, int frame) {
    const glm::vec2 c = ui.canvas().size();
    ImageStyle panel;
    panel.color = palette::uiPanel.vec4();
    ui.image(Rect{20, 20, 320, 90}, "panel", panel);
    ui.image(Rect{c.x - 340, 20, 320, 90}, "panel", panel);
    ImageStyle icon;
    icon.color = palette::uiText.vec4();
    const char* icons[] = {"pause",     "nitro",       "arrow_left", "arrow_right",
                           "pedal_gas", "pedal_brake", "wheel",      "lock"};
    // The count must match the icons array. The last icon spans x 1020 to 1140.
    for (int i = 0; i < 8; ++i) ui.image(Rect{40.f + i * 140.f, c.y - 160, 120, 120}, icons[i], icon);
    ImageStyle gauge;
    gauge.fill = FillMethod::Radial360;
    // Swings between 0 and 1 about every 126 frames, so the radial fill is laid out at many
    // different angles.
    gauge.fillAmount = 0.5f + 0.5f * std::sin(frame * 0.05f);
    gauge.color = palette::uiAccent.vec4();
    ui.image(Rect{c.x * 0.5f - 90, c.y - 200, 180, 180}, "ring", gauge);
    ImageStyle bar;
    bar.fill = FillMethod::Horizontal;
    bar.fillAmount = 0.3f;
    bar.color = palette::uiGood.vec4();
    ui.image(Rect{c.x * 0.5f - 200, 30, 400, 24}, "white", bar);
    TextStyle t;
    t.size = 30;
    // The numbers change with each frame, so these two labels are new text each time, while the
    // ten below stay the same. Adding 10 keeps the seconds at two digits, 10 to 59.
    ui.text(Rect{40, 30, 280, 40}, "Level " + std::to_string(1 + frame % 55), t, font);
    ui.text(Rect{c.x - 320, 30, 280, 40}, "Time 02:" + std::to_string(10 + frame % 50), t, font);
    t.size = 22;
    t.halign = HAlign::Center;
    for (int i = 0; i < 10; ++i)
        ui.text(Rect{100.f + (i % 5) * 220.f, 200.f + (i / 5) * 80.f, 200, 60},
                "Passengers waiting at stop " + std::to_string(i), t, font);
}

// The weather of a frame: 0 the noon sun, 1 a rainy night (headlights and lamps lighting the
// road, lit windows, the wet road and the falling rain), the heaviest frame the levels draw.
void setWeather(Scene3D& scene, int weather, float t) {
    if (weather == 0) return;
    Environment& e = scene.env;
    e.sunIntensity = 0.09f;
    e.ambientSky = glm::vec4(0.14f, 0.16f, 0.25f, 1);
    e.ambientGround = glm::vec4(0.07f, 0.07f, 0.09f, 1);
    e.windowLights = 1;
    e.wetness = 1;
    e.rain = 1;
    e.time = t;
    e.spotCount = Environment::kMaxSpots;
    for (int i = 0; i < Environment::kMaxSpots; ++i) {
        SpotDesc& sp = e.spots[i];
        sp.position =
            scene.camera.position + glm::vec3(-10.f + 4.f * float(i), 5.f - float(i % 2) * 3.5f, 14.f);
        sp.direction = i % 2 ? glm::normalize(glm::vec3(0, -0.1f, 1)) : glm::vec3(0, -1, 0);
        sp.color = glm::vec3(1.5f);
        sp.range = i % 2 ? 40.f : 11.f;
        sp.cosHalfAngle = i % 2 ? 0.85f : 0.5f;
    }
}

struct CpuFixture {
    fixture::CityKit city = fixture::buildCity(kBlocks);
    std::vector<StaticInfo> statics;
    std::unique_ptr<Font> font;
    pm::VehicleRig carRig;
    std::vector<pm::VehicleRig> busRigs;
    CpuFixture() {
        for (auto& b : buildStaticBatches(city.statics)) statics.push_back({b.material, b.bounds});
        if (auto f = Font::load(kDefaultFontPath)) font = std::move(*f);
        pm::trafficCar(0, 0, &carRig);
        busRigs.resize(pm::kBusCount);
        for (int b = 0; b < pm::kBusCount; ++b) pm::bus(b + 1, &busRigs[std::size_t(b)]);
    }
};

CpuFixture& cpu() {
    // Built on the first call and then shared. The benchmarks call cpu() before their loops, so
    // building the city is not timed.
    static CpuFixture f;
    return f;
}

void BM_PrepareCityFrame(benchmark::State& state) {
    CpuFixture& f = cpu();
    std::vector<MeshId> cars{1, 2, 3, 4, 5, 6}, buses;
    for (int b = 0; b < pm::kBusCount; ++b) buses.push_back(MeshId(7 + b));
    FramePlan plan;
    UiDrawList ui;
    Canvas canvas;
    canvas.pixels = {1920, 1080};
    const UvRect any{};
    int frame = 0;
    std::size_t draws = 0, culled = 0;
    for (auto _ : state) {
        // Everything a frame does on the CPU before GL: the moving scene, culling, HUD layout.
        Dynamic d = buildDynamic(cars, buses, 30, f.carRig, f.busRigs, frame / 60.f);
        setWeather(d.scene, int(state.range(0)), frame / 60.f);
        prepareFrame(d.scene, f.statics, 16.f / 9.f, any, any, plan);
        ui.reset(canvas);
        layoutHud(ui, *f.font, frame++);
        draws = plan.staticDraws.size() + plan.dynamicDraws.size() + (plan.shadowVertices.empty() ? 0 : 1) +
                (plan.glowVertices.empty() ? 0 : 1) + ui.batches().size();
        culled = plan.culled;
        benchmark::DoNotOptimize(plan.dynamicDraws.data());
    }
    state.counters["draw_calls"] = double(draws);
    state.counters["static_batches"] = double(f.statics.size());
    state.counters["static_instances"] = double(f.city.statics.size());
    state.counters["culled"] = double(culled);
}
BENCHMARK(BM_PrepareCityFrame)->Arg(0)->Arg(1)->ArgName("rainy_night")->Unit(benchmark::kMicrosecond);

// One-off cost of merging the city into batches at level load.
void BM_BuildStaticBatches(benchmark::State& state) {
    CpuFixture& f = cpu();
    for (auto _ : state) {
        // The batches are destroyed at the end of each pass, so freeing them is part of the
        // measured time.
        auto b = buildStaticBatches(f.city.statics);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_BuildStaticBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole frame through GL on an offscreen 1280x720 target (software rasteriser here, so the
// time is the rasteriser's; the counter is the renderer's own draw-call count).
void BM_RenderCityFrameOffscreen(benchmark::State& state) {
    WindowOptions o;
    o.offscreen = true;
    auto opened = Window::create(o);
    if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    auto win = std::move(*opened);
    auto made = Renderer::create();
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    auto r = std::move(*made);
    CpuFixture& f = cpu();
    const MaterialId ground = r->addMaterial({}), walls = r->addMaterial({glm::vec4(1), 0.15f, 0.f}),
                     foliage = r->addMaterial({glm::vec4(1), 0.02f, 0.f});
    (void)ground, (void)walls, (void)foliage;
    r->addMaterial({glm::vec4(1), 0.35f, 0.f});  // 4: paint
    r->addMaterial({});                          // 5: people
    r->setStaticBatches(buildStaticBatches(f.city.statics));
    std::vector<MeshId> cars, buses;
    for (int i = 0; i < pm::kCarStyles; ++i) cars.push_back(r->addMesh(pm::trafficCar(i, i)));
    for (int b = 1; b <= pm::kBusCount; ++b) buses.push_back(r->addMesh(pm::bus(b)));
    const MeshId person = r->addMesh(pm::person({1, 2}));
    UiDrawList ui;
    Canvas canvas;
    canvas.pixels = {1280, 720};
    int frame = 0;
    for (auto _ : state) {
        Dynamic d = buildDynamic(cars, buses, person, f.carRig, f.busRigs, frame / 60.f);
        setWeather(d.scene, int(state.range(0)), frame / 60.f);
        ui.reset(canvas);
        layoutHud(ui, *f.font, frame++);
        Image img = r->renderToImage(d.scene, &ui, {1280, 720});
        benchmark::DoNotOptimize(img.rgba.data());
    }
    state.counters["draw_calls"] = double(r->stats().drawCalls);
    state.counters["static_draws"] = double(r->stats().staticDraws);
    state.counters["dynamic_draws"] = double(r->stats().dynamicDraws);
    state.counters["triangles"] = double(r->stats().triangles);
}
BENCHMARK(BM_RenderCityFrameOffscreen)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("rainy_night")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
