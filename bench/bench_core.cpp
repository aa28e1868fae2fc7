// Engine core: update dispatch against a plain virtual loop, and loading a large scene file.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/register_engine.hpp"
#include "engine/scene_files/scene_loader.hpp"

using namespace engine;

namespace {

struct Spinner : Behaviour {
    static constexpr std::string_view kTypeName = "BenchSpinner";
    float angle = 0;
    Ref<GameObject> other;
    void update() override { angle += 0.5f; }
    static void Reflect(TypeBuilder<Spinner>& t) { t.field("angle", &Spinner::angle).field("other", &Spinner::other); }
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void update() = 0;
};
struct PlainSpinner : PlainBase {
    float angle = 0;
    void update() override { angle += 0.5f; }
};

constexpr int kCount = 10'000;

// One frame of the world (input, starts, updates, sequences, no fixed step, late, end of frame).
void BM_WorldUpdateDispatch(benchmark::State& st) {
    World w;
    w.time().timeScale = 0;  // no fixed steps: measure update dispatch alone
    for (int i = 0; i < kCount; ++i) w.createObject("S")->addComponent<Spinner>();
    w.frame(0.016f);
    for (auto _ : st) w.frame(0.016f);
    st.counters["ns_per_behaviour"] = benchmark::Counter(double(kCount), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_WorldUpdateDispatch)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& st) {
    std::vector<std::unique_ptr<PlainBase>> v;
    for (int i = 0; i < kCount; ++i) v.push_back(std::make_unique<PlainSpinner>());
    for (auto _ : st) {
        for (auto& p : v) p->update();
        benchmark::ClobberMemory();
    }
    st.counters["ns_per_behaviour"] = benchmark::Counter(double(kCount), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainVirtualLoop)->Unit(benchmark::kMicrosecond);

// Ratio measured in one run, both loops interleaved, over the same 10,000 behaviours: a whole
// world frame against a plain loop of virtual update calls on those very objects.
void BM_DispatchRatio(benchmark::State& st) {
    World w;
    w.time().timeScale = 0;
    std::vector<Component*> v;
    for (int i = 0; i < kCount; ++i) v.push_back(w.createObject("S")->addComponent<Spinner>());
    w.frame(0.016f);
    double worldNs = 0, plainNs = 0;
    for (auto _ : st) {
        auto a = std::chrono::steady_clock::now();
        w.frame(0.016f);
        auto b = std::chrono::steady_clock::now();
        for (auto& p : v) p->update();
        benchmark::ClobberMemory();
        auto c = std::chrono::steady_clock::now();
        worldNs += std::chrono::duration<double, std::nano>(b - a).count();
        plainNs += std::chrono::duration<double, std::nano>(c - b).count();
    }
    st.counters["ratio"] = worldNs / plainNs;
    st.counters["world_ns_per_behaviour"] = worldNs / double(st.iterations()) / kCount;
    st.counters["plain_ns_per_behaviour"] = plainNs / double(st.iterations()) / kCount;
}
BENCHMARK(BM_DispatchRatio)->Unit(benchmark::kMicrosecond);

// 2,000 objects in a tree, each with a behaviour holding a reference to another object.
std::string bigScene() {
    nlohmann::json objects = nlohmann::json::array();
    for (int g = 0; g < 20; ++g) {
        nlohmann::json group = {{"name", "Group" + std::to_string(g)}, {"children", nlohmann::json::array()}};
        for (int i = 0; i < 99; ++i)
            group["children"].push_back(
                {{"name", "Obj" + std::to_string(i)},
                 {"position", {i, 0, g}},
                 {"components",
                  {{{"type", "BenchSpinner"},
                    {"fields", {{"angle", i}, {"other", "Group" + std::to_string((g + 1) % 20) + "/Obj" + std::to_string(i)}}}}}}});
        objects.push_back(group);
    }
    return nlohmann::json{{"objects", objects}}.dump();
}

void BM_SceneLoad2000(benchmark::State& st) {
    typeOf<Spinner>();
    auto text = bigScene();
    SceneLoader loader(".");
    for (auto _ : st) {
        World w;
        Scene s;
        auto err = loader.buildFromText(w, text, "bench.json", s);
        if (!err.empty()) st.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(s.roots.size());
    }
    st.counters["objects"] = 20 * 100;
}
BENCHMARK(BM_SceneLoad2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
