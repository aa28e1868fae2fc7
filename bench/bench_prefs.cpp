// Cost of one committed preference write, as the game makes them (the bus's speed every physics
// step, cash on a purchase). Each iteration is timed on its own; median and p99 are reported as
// counters in microseconds. Target: median <= 200 us with the default durability.
//
// The store lives next to this program (on the build's disk, not a RAM-backed /tmp), so the
// figures include the real file system.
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
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir =
        (ec ? fs::temp_directory_path() : exe.parent_path()) / (std::string("bench_prefs.data.") + name);
    fs::remove_all(dir, ec);
    return dir;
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
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            store->setInt("UserCash", cash += 300);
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
BENCHMARK(BM_GetInt)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
