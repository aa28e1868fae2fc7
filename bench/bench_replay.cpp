// Headless replay playback against normal play: Level4 (the longest of the first levels) driven
// by the autopilot while it is recorded, then the recording played back in a fresh world. Reports
// both frame rates and playback_speed, their ratio (1 = as fast as play; the target is >= 0.8),
// the median of three rounds taken in turn, so a slow spell of the machine hits both sides.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/physics/physics_system.hpp"
#include "game/progress/ReplayKeeper.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Frames per second of driving `level` live (recording it into `dir`).
double play(const fs::path& dir, int level, long& frames) {
    testing_support::GameWorld g;
    auto keeper = std::make_shared<game::ReplayKeeper>(dir);
    g.world.addSystem(keeper);
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", level);
    g.load("Level" + std::to_string(level));
    pilot->start();
    frames = 0;
    const auto t0 = Clock::now();
    while (pilot->result().empty() && frames < 60 * 400) {
        g.frames(1);
        ++frames;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    keeper->flush();
    return double(frames) / s;
}

/// Frames per second of playing the stored replay back.
double replay(const fs::path& dir, int level, long& frames) {
    testing_support::GameWorld g;
    auto keeper = std::make_shared<game::ReplayKeeper>(dir);
    g.world.addSystem(keeper);
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    if (!keeper->watch(g.world, level, true).empty()) return 0;
    frames = 0;
    const auto t0 = Clock::now();
    while (!keeper->ending().reached && frames < 60 * 400) {
        g.frames(1);
        ++frames;
    }
    return double(frames) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ReplayPlayback(benchmark::State& state) {
    const int level = int(state.range(0));
    const fs::path dir = fs::temp_directory_path() / ("busline_bench_replay_" + std::to_string(::getpid()));
    std::vector<double> live, back, ratio;
    long liveFrames = 0,
         backFrames = 0;  // the live count runs a frame past completion (the autopilot sees the dialog)
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
            live.push_back(play(dir, level, liveFrames));
            back.push_back(replay(dir, level, backFrames));
            ratio.push_back(back.back() / live.back());
        }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["play_fps"] = median(live);
    state.counters["playback_fps"] = median(back);
    state.counters["playback_speed"] = median(ratio);
    state.counters["frames"] = double(backFrames);
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_ReplayPlayback)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
