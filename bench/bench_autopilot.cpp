// Headless frames per second of a whole level with the autopilot driving: load Level1, drive it
// to the complete dialog, count frames. Reports the share of the frame time spent in the physics
// system's step.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/physics/physics_system.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

// Times the physics system's step inside the frame.
class TimedPhysics : public engine::PhysicsSystem {
  public:
    double seconds = 0;
    void onFixedStep(engine::World& w, float dt) override {
        auto t0 = std::chrono::steady_clock::now();
        engine::PhysicsSystem::onFixedStep(w, dt);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_AutopilotLevel(benchmark::State& state) {
    const int level = int(state.range(0));
    long frames = 0;
    double physics = 0, total = 0;
    for (auto _ : state) {
        testing_support::GameWorld g;
        auto phys = std::make_shared<TimedPhysics>();
        g.world.addSystem(phys);
        auto pilot = std::make_shared<tools::Autopilot>();
        g.world.addSystem(pilot);
        g.prefs->setInt("SelectedMode", 2);
        g.prefs->setInt("CurrentLevel", level);
        g.load("Level" + std::to_string(level));
        pilot->start();
        auto t0 = std::chrono::steady_clock::now();
        long n = 0;
        while (pilot->result().empty() && n < 60 * 400) {
            g.frames(1);
            ++n;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        frames += n;
        physics += phys->seconds;
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(frames) / total);
    state.counters["physics_share"] = benchmark::Counter(physics / total);
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_AutopilotLevel)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
