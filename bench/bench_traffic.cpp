// A level with 30 traffic cars (Level6: 29 circling the blocks, the stoppable one, car holders under
// signals): headless frames per second with the autopilot playing the traffic fine to the complete
// dialog, and the CPU cost and draw calls of preparing one frame of it mid-drive.
// Targets: at least 1,000 frames per second on one core; at most 150 draw calls and 2 ms a frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/physics/physics_system.hpp"
#include "engine/render/font.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/render/ui_layout.hpp"
#include "engine/render/world_render.hpp"
#include "game/missions/TrafficStop.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

struct TrafficLevel {
    testing_support::GameWorld g;
    std::shared_ptr<tools::Autopilot> pilot = std::make_shared<tools::Autopilot>();
    int cars = 0;
    explicit TrafficLevel(int level = 6) {
        g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
        g.world.addSystem(pilot);
        g.prefs->setInt("SelectedMode", 2);
        g.prefs->setInt("CurrentLevel", level);
        g.prefs->setInt("SelectedBus", 9);
        g.load("Level" + std::to_string(level));
        if (auto* t = g.world.findIncludingInactive("Traffic"))
            for (auto& c : t->children()) cars += c->tag() == "trafficstop";
        pilot->start();
    }
};

void BM_TrafficLevelFrames(benchmark::State& state) {
    long frames = 0;
    double seconds = 0;
    int cars = 0;
    std::string result;
    for (auto _ : state) {
        TrafficLevel t;
        cars = t.cars;
        auto t0 = std::chrono::steady_clock::now();
        long n = 0;
        while (t.pilot->result().empty() && n < 60 * 200) {
            t.g.frames(1);
            ++n;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames += n;
        result = t.pilot->result();
    }
    if (result != "complete") state.SkipWithError(("the autopilot ended with \"" + result + "\"").c_str());
    state.counters["frames_per_second"] = benchmark::Counter(double(frames) / seconds);
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
    state.counters["traffic_cars"] = cars;
}
BENCHMARK(BM_TrafficLevelFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a frame does on the CPU before GL: walking the world into draw items, culling against the
// static batches, blob shadows and glows, and the HUD's layout and text.
// The level is the benchmark's argument: 6 (30 cars), 54 (the busiest wet night: lamps,
// headlights, rain and the spray off the wheels) and 55, the largest.
void BM_TrafficFramePreparation(benchmark::State& state) {
    TrafficLevel t(int(state.range(0)));
    t.g.frames(60 * 8);  // mid-drive: colliders on, cars spread round the blocks
    auto loaded = engine::render::Font::load(engine::render::kDefaultFontPath);
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    auto font = std::move(*loaded);
    engine::render::WorldSceneBuilder builder;
    engine::render::Scene3D scene;
    builder.build(t.g.world, scene);
    std::vector<engine::render::StaticInfo> statics;
    for (auto& b : builder.buildBatches()) statics.push_back({b.material, b.bounds});
    engine::render::FramePlan plan;
    engine::render::UiDrawList ui;
    engine::render::Canvas canvas;
    canvas.pixels = {1280, 720};
    const engine::render::UvRect any{};
    std::size_t draws = 0, items = 0, staticDraws = 0, dynamicDraws = 0, uiDraws = 0, sprites = 0;
    double placementsRead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.g.frames(1);
        state.ResumeTiming();
        builder.build(t.g.world, scene);
        engine::render::prepareFrame(scene, statics, 16.f / 9.f, any, any, plan);
        ui.reset(canvas);
        engine::render::drawUi(engine::render::layoutUi(t.g.world, canvas), ui, *font, 0);
        draws = plan.staticDraws.size() + plan.dynamicDraws.size() + (plan.shadowVertices.empty() ? 0 : 1) +
                (plan.glowVertices.empty() ? 0 : 1) + ui.batches().size();
        items = scene.items.size();
        staticDraws = plan.staticDraws.size();
        dynamicDraws = plan.dynamicDraws.size();
        uiDraws = ui.batches().size();
        sprites = (plan.shadowVertices.size() + plan.glowVertices.size()) / 6;
        placementsRead += builder.stats().dynamicReads;
        benchmark::DoNotOptimize(plan.dynamicDraws.data());
    }
    state.counters["draw_calls"] = double(draws);
    state.counters["moving_items"] = double(items);
    state.counters["static_draws"] = double(staticDraws);
    state.counters["dynamic_draws"] = double(dynamicDraws);
    state.counters["ui_draws"] = double(uiDraws);
    state.counters["traffic_cars"] = t.cars;
    state.counters["sprites"] = double(sprites);  // shadows, glows, rain streaks and spray puffs
    // Moving items whose world matrix was re-read, a frame on average (the rest stood still).
    state.counters["placements_read"] = placementsRead / double(state.iterations());
}
BENCHMARK(BM_TrafficFramePreparation)
    ->Arg(6)
    ->Arg(54)
    ->Arg(55)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
