// Engine core: update dispatch against a plain virtual loop, and loading a large scene file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/scene_files/scene_loader.hpp"

using namespace engine;

namespace {

struct Spinner : Behaviour {
    static constexpr std::string_view kTypeName = "BenchSpinner";
    float angle = 0;
    Ref<GameObject> other;
    std::string label;
    void update() override { angle += 0.5f; }
    static void Reflect(TypeBuilder<Spinner>& t) {
        t.field("angle", &Spinner::angle).field("other", &Spinner::other).field("label", &Spinner::label);
    }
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
    st.counters["ns_per_behaviour"] = benchmark::Counter(
        double(kCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WorldUpdateDispatch)->Unit(benchmark::kMicrosecond);

void BM_PlainVirtualLoop(benchmark::State& st) {
    std::vector<std::unique_ptr<PlainBase>> v;
    for (int i = 0; i < kCount; ++i) v.push_back(std::make_unique<PlainSpinner>());
    for (auto _ : st) {
        for (auto& p : v) p->update();
        benchmark::ClobberMemory();
    }
    st.counters["ns_per_behaviour"] = benchmark::Counter(
        double(kCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

// `groups` x 100 objects in a tree, each with a behaviour holding a reference to another object.
// With `names` and a `label`, objects are named "<names[0]>G" and "<names[1]>I" and carry the
// label, as a translated scene would.
std::string bigScene(int groups, std::array<std::string, 2> names = {"Group", "Obj"},
                     const std::string& label = "") {
    nlohmann::json objects = nlohmann::json::array();
    for (int g = 0; g < groups; ++g) {
        nlohmann::json group = {{"name", names[0] + std::to_string(g)},
                                {"children", nlohmann::json::array()}};
        for (int i = 0; i < 99; ++i) {
            nlohmann::json fields = {
                {"angle", i},
                {"other", names[0] + std::to_string((g + 1) % groups) + "/" + names[1] + std::to_string(i)}};
            if (!label.empty()) fields["label"] = label + " " + std::to_string(i);
            group["children"].push_back({{"name", names[1] + std::to_string(i)},
                                         {"position", {i, 0, g}},
                                         {"components", {{{"type", "BenchSpinner"}, {"fields", fields}}}}});
        }
        objects.push_back(group);
    }
    return nlohmann::json{{"objects", objects}}.dump();
}

// A scene whose names and labels are Cyrillic, Devanagari and Arabic, and its ASCII twin: the
// same file with every byte past ASCII turned to 'x', so both have the same shape and size.
std::pair<std::string, std::string> translatedSceneAndTwin(int groups) {
    std::string utf8 = bigScene(groups, {"Группа", "दरवाज़ा"},
                                "Открыть дверь / "
                                "افتح الباب");
    std::string ascii = utf8;
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
    return {utf8, ascii};
}

double loadSeconds(SceneLoader& loader, const std::string& text, std::string& err) {
    World w;
    Scene s;
    const auto t0 = std::chrono::steady_clock::now();
    err = loader.buildFromText(w, text, "bench.json", s).error();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SceneLoad(benchmark::State& st) {
    typeOf<Spinner>();
    const int groups = int(st.range(0));
    auto text = bigScene(groups);
    SceneLoader loader(".");
    for (auto _ : st) {
        World w;
        Scene s;
        auto err = loader.buildFromText(w, text, "bench.json", s).error();
        if (!err.empty()) st.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(s.roots.size());
    }
    st.counters["objects"] = groups * 100;
}
BENCHMARK(BM_SceneLoad)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// Loading grows with the scene's size, not faster: 20,000 objects against 2,000, in one run. A
// load leaves the heap and the object pools shaped for its size, and the next load pays for it (a
// small load after a large one runs about 15% slower than after a small one), so each size is
// timed on the heap its own previous load left, as a level reloaded is. The two sizes are timed
// back to back, so both see the machine in the same state (this one's speed drifts by 2x over
// seconds); the figure is the median of the rounds' ratios.
void BM_SceneLoadGrowth(benchmark::State& st) {
    typeOf<Spinner>();
    const auto small = bigScene(20), large = bigScene(200);
    SceneLoader loader(".");
    double ratio = 0, bestSmall = 1e9, bestLarge = 1e9;
    for (auto _ : st) {
        std::vector<double> ratios;
        std::string err;
        for (int i = 0; i < 9; ++i) {
            loadSeconds(loader, small, err);
            const double a = loadSeconds(loader, small, err);
            loadSeconds(loader, large, err);
            const double b = loadSeconds(loader, large, err);
            ratios.push_back(b / a);
            bestSmall = std::min(bestSmall, a);
            bestLarge = std::min(bestLarge, b);
        }
        if (!err.empty()) st.SkipWithError(err.c_str());
        std::nth_element(ratios.begin(), ratios.begin() + 4, ratios.end());
        ratio = ratios[4];
    }
    st.counters["ratio_20000_to_2000"] = ratio;
    st.counters["best_2000_ms"] = bestSmall * 1e3;
    st.counters["best_20000_ms"] = bestLarge * 1e3;
}
BENCHMARK(BM_SceneLoadGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// A translated 20,000-object scene against its ASCII twin, timed back to back as above: the
// content reader's fast path takes UTF-8 (checking it as it reads), so the two load alike.
void BM_SceneLoadUtf8(benchmark::State& st) {
    typeOf<Spinner>();
    const auto [utf8, ascii] = translatedSceneAndTwin(200);
    SceneLoader loader(".");
    double ratio = 0, bestUtf8 = 1e9, bestAscii = 1e9;
    for (auto _ : st) {
        std::vector<double> ratios;
        std::string err, errUtf8;
        for (int i = 0; i < 9; ++i) {
            loadSeconds(loader, ascii, err);
            const double a = loadSeconds(loader, ascii, err);
            loadSeconds(loader, utf8, errUtf8);
            const double b = loadSeconds(loader, utf8, errUtf8);
            ratios.push_back(b / a);
            bestAscii = std::min(bestAscii, a);
            bestUtf8 = std::min(bestUtf8, b);
        }
        if (!err.empty()) st.SkipWithError(err.c_str());
        if (!errUtf8.empty()) st.SkipWithError(errUtf8.c_str());
        std::nth_element(ratios.begin(), ratios.begin() + 4, ratios.end());
        ratio = ratios[4];
    }
    st.counters["ratio_utf8_to_ascii"] = ratio;
    st.counters["best_ascii_ms"] = bestAscii * 1e3;
    st.counters["best_utf8_ms"] = bestUtf8 * 1e3;
}
BENCHMARK(BM_SceneLoadUtf8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
