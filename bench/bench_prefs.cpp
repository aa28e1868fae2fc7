// Cost of preference writes on the frame thread, as the game makes them. Each iteration is timed
// on its own; median, p99 and max are reported as counters in microseconds.
//  - SetIntCommitted: one progress write and the frame's commit (target: median <= 200 us).
//  - Driving10Minutes: 36,000 frames of driving at 60 frames a second, "BusSpeed" set on every
//    physics step, cash changing once every 10 s, the frame's commit at each frame's end. The max
//    is the worst frame's preference cost (target: at most 1 ms); checkpoints run on the store's
//    own thread, so they must not show here.
//
// The store lives in a fresh folder under /var/tmp (disk-backed, unlike a RAM /tmp on many
// systems), removed afterwards: nothing is written into the source or build tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "engine/platform/pref_store.hpp"

namespace fs = std::filesystem;

namespace {

fs::path benchDir(const char* name) {
    std::error_code ec;
    fs::path base = fs::is_directory("/var/tmp", ec) ? fs::path("/var/tmp") : fs::temp_directory_path();
    std::string pattern = (base / (std::string("busline-bench-prefs-") + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return fs::temp_directory_path() / (std::string("busline-bench-prefs-") + name);
    return pattern;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["median_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
}

void committedIntWrite(benchmark::State& state, engine::PrefStore::Sync sync, const char* name) {
    fs::path dir = benchDir(name);
    {
        auto store = engine::PrefStore::open(dir, engine::PrefStore::Options{sync});
        // A store of realistic size: the game's keys plus the ad facade's few.
        for (int i = 2; i <= 16; ++i) store->setInt("Bus" + std::to_string(i) + "Status", 0);
        std::vector<double> us;
        us.reserve(static_cast<std::size_t>(state.max_iterations));
        std::int32_t cash = 0;
        double clock = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            store->setInt("UserCash", cash += 300);
            store->commit(clock += 1.0 / 60);
            auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        reportPercentiles(state, us);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_SetIntCommitted_Normal(benchmark::State& state) {
    committedIntWrite(state, engine::PrefStore::Sync::Normal, "normal");
}
void BM_SetIntCommitted_Full(benchmark::State& state) {
    committedIntWrite(state, engine::PrefStore::Sync::Full, "full");
}

void BM_Driving10Minutes(benchmark::State& state) {
    fs::path dir = benchDir("driving");
    {
        auto store = engine::PrefStore::open(dir);
        store->setTelemetryKeys({"BusSpeed"});
        for (int i = 2; i <= 16; ++i) store->setInt("Bus" + std::to_string(i) + "Status", 0);
        std::vector<double> us;
        constexpr int kFrames = 10 * 60 * 60;
        us.reserve(kFrames);
        for (auto _ : state) {
            double clock = 0, physics = 0;
            float speed = 0;
            for (int f = 0; f < kFrames; ++f) {
                auto t0 = std::chrono::steady_clock::now();
                clock += 1.0 / 60;
                // 50 physics steps a second under 60 frames: 0 or 1 a frame, as in play.
                for (; physics + 0.02 <= clock; physics += 0.02) store->setFloat("BusSpeed", speed += 0.01f);
                if (f % 600 == 599) store->setInt("UserCash", store->getInt("UserCash") + 300);
                store->commit(clock);
                auto t1 = std::chrono::steady_clock::now();
                us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        }
        reportPercentiles(state, us);
        state.counters["log_pages_at_end"] = store->logPages();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_GetInt(benchmark::State& state) {
    fs::path dir = benchDir("read");
    {
        auto store = engine::PrefStore::open(dir);
        store->setInt("UserCash", 4500);
        for (auto _ : state) benchmark::DoNotOptimize(store->getInt("UserCash"));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_SetIntCommitted_Normal)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
// For comparison: what a flush to the device on every commit would cost.
BENCHMARK(BM_SetIntCommitted_Full)->Iterations(500)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Driving10Minutes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetInt)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
