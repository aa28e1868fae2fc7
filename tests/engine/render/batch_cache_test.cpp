// The city's merged batches kept on disk between runs: read back only when written by this build
// for the same static renderers and intact, and a level loaded again draws the same picture
// without building a static mesh.
#include "engine/render/batch_cache.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "engine/render/world_render.hpp"
#include "tests/engine/platform/platform_test_support.hpp"
#include "tests/engine/render/offscreen_gl.hpp"

using namespace engine;
using namespace engine::render;
namespace fs = std::filesystem;

namespace {

using platform_test::TempDir;

// Exercises the disk cache of merged static meshes at two levels. The first two tests write and
// read hand-made batches directly, then damage or age the files to see which reads still succeed.
// The last one loads a small city through RenderSystem, where a cache hit shows as no built meshes
// and an unchanged picture. Every test works in its own temporary folder, so a hit can come only
// from what that test wrote.
std::vector<StaticBatch> twoBatches() {
    std::vector<StaticBatch> out(2);
    MeshBuilder b;
    b.box({0, 1, 0}, {2, 2, 2}, Rgba{200, 10, 10});
    out[0].material = 1;
    out[0].mesh = b.take();
    out[0].bounds = out[0].mesh.bounds();
    b.box({40, 0.5f, 0}, {1, 1, 8}, Rgba{10, 200, 10});
    out[1].material = 3;
    out[1].mesh = b.take();
    out[1].bounds = out[1].mesh.bounds();
    return out;
}

// Flips one bit, so the byte is sure to differ while the file keeps its length: only a check of
// the contents can notice.
void flipByte(const fs::path& file, std::size_t at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(std::streamoff(at));
    char c = 0;
    f.get(c);
    // get() has moved on by one, and a file stream needs a seek between reading and writing; this
    // goes back to the same byte.
    f.seekp(std::streamoff(at));
    f.put(char(c ^ 0x20));
}

TEST(StaticBatchCache, ReadsBackOnlyIntactBatchesOfTheSameKey) {
    TempDir dir;
    StaticBatchCache cache(dir.path() / "cache");
    // Stops here if the cache is off, since the expected misses below would then pass for the
    // wrong reason.
    ASSERT_TRUE(cache.enabled()) << "the test executable has no build id";
    EXPECT_FALSE(cache.read("Level 5", 42));  // nothing stored yet
    const auto batches = twoBatches();
    cache.write("Level 5", 42, batches);
    const fs::path file = cache.fileOf("Level 5");
    EXPECT_EQ(file.filename(), "batches-Level_5.bin");
    auto back = cache.read("Level 5", 42);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const StaticBatch &a = batches[i], &b = (*back)[i];
        EXPECT_EQ(a.material, b.material);
        EXPECT_EQ(a.bounds.min, b.bounds.min);
        EXPECT_EQ(a.bounds.max, b.bounds.max);
        EXPECT_EQ(a.mesh.indices, b.mesh.indices);
        // An assert, not an expect: memcmp below reads a's byte count from both arrays and would
        // overrun a shorter b.
        ASSERT_EQ(a.mesh.vertices.size(), b.mesh.vertices.size());
        EXPECT_EQ(std::memcmp(a.mesh.vertices.data(), b.mesh.vertices.data(),
                              a.mesh.vertices.size() * sizeof(Vertex)),
                  0);
    }
    EXPECT_FALSE(cache.read("Level 5", 43)) << "other renderers";
    EXPECT_FALSE(cache.read("Level6", 42)) << "another scene's file";

    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    // Taken while the file is intact. The cases capture size and file by reference and work out
    // their offsets from them.
    const std::size_t size = fs::file_size(file);
    const std::vector<Case> cases = {
        {"a byte changed in the vertices", [&] { flipByte(file, 200); }},
        {"a byte changed in the hash", [&] { flipByte(file, size - 3); }},
        {"cut short", [&] { fs::resize_file(file, size - 100); }},
        {"empty", [&] { fs::resize_file(file, 0); }},
        {"a folder in its place",
         [&] {
             // A directory can't be created over an existing file, so the file goes first.
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    // Every case starts from a fresh write that is proven readable, so the miss afterwards can
    // only come from the damage.
    for (const Case& c : cases) {
        cache.write("Level 5", 42, batches);
        ASSERT_TRUE(cache.read("Level 5", 42)) << c.what;
        c.damage();
        EXPECT_FALSE(cache.read("Level 5", 42)) << c.what;
        std::error_code ec;
        // remove_all also clears the folder left by the last case.
        fs::remove_all(file, ec);
    }
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST(StaticBatchCache, KeepsTheMostRecentlyUsedFiles) {
    TempDir dir;
    StaticBatchCache cache(dir.path(), 2);
    const auto batches = twoBatches();
    cache.write("A", 1, batches);
    cache.write("B", 1, batches);
    // Ages are set by hand because writes this close together could share a timestamp. A is made
    // older than B, so A would be the one dropped if reading did not refresh it.
    fs::last_write_time(cache.fileOf("A"), fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(cache.fileOf("B"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(cache.read("A", 1));  // used again: now the most recent
    // A third file exceeds the limit of two; B, an hour old, is now the least recently used.
    cache.write("C", 1, batches);
    EXPECT_TRUE(fs::exists(cache.fileOf("A")));
    EXPECT_FALSE(fs::exists(cache.fileOf("B")));
    EXPECT_TRUE(fs::exists(cache.fileOf("C")));
}

// What the player sees of a small city loaded through a RenderSystem caching in `folder`, and how
// many meshes that load built.
struct Loaded {
    engine::render::Image picture;
    std::size_t meshesBuilt = 0;
    std::size_t batches = 0;
};

// Each call has a new window, world and render system, so only the folder carries anything over.
// The window is declared before the world and so outlives it. A failed setup returns the empty
// result.
Loaded loadCity(const fs::path& folder, float shift) {
    Loaded out;
    auto opened = testgl::offscreenWindow({200, 120});
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return out;
    auto win = std::move(*opened);
    World w;
    auto made = RenderSystem::create(win.get());
    EXPECT_TRUE(made) << made.error();
    if (!made) return out;
    auto sys = *made;
    sys->setBatchCacheFolder(folder);
    w.addSystem(sys);
    w.activeScene().name = "Town";
    auto* cam = w.createObject("Cam");
    cam->transform().setPosition({0, 25, -70});
    cam->transform().lookAt({0, 0, 20});
    cam->addComponent<render::Camera>();
    auto put = [&](const char* kind, Vec3 at, int floors) {
        auto* go = w.createObject(kind);
        go->transform().setPosition(at);
        auto* m = go->addComponent<MeshRenderer>();
        m->mesh = kind;
        m->floors = floors;
        m->isStatic = true;
        return m;
    };
    // Four columns 18 apart and three rows 30 apart. Building 5 is column 1, row 1, at x = 18 - 27
    // = -9; a shift of 6 puts it at -3 and leaves the other eleven alone.
    for (int i = 0; i < 12; ++i)
        put("building", {float(i % 4) * 18 - 27 + (i == 5 ? shift : 0), 0, float(i / 4) * 30}, 2 + i % 3);
    put("road", {0, 0, -12}, 0)->length = 60;
    put("tree", {30, 0, -5}, 0)->color = {0.6f, 1, 0.6f, 1};
    sys->onSceneLoaded(w);  // as a scene load ends: batches merged (or read back) and uploaded
    // Read before the frame and the build() below, so the count covers the load alone.
    out.meshesBuilt = sys->builder().meshes().size();
    out.batches = sys->renderer()->staticBatchCount();
    w.frame(1 / 60.f);
    Scene3D s;
    sys->builder().build(w, s);
    out.picture = sys->renderer()->renderToImage(s, nullptr, {200, 120});
    return out;
}

TEST(StaticBatchCache, ALevelLoadedAgainDrawsTheSamePictureWithoutBuildingItsMeshes) {
    TempDir dir;
    const Loaded first = loadCity(dir.path(), 0);
    // Without a first load that really built something, the zero expected next would prove
    // nothing.
    ASSERT_GT(first.meshesBuilt, 0u);
    ASSERT_GT(first.batches, 0u);
    const Loaded again = loadCity(dir.path(), 0);
    EXPECT_EQ(again.meshesBuilt, 0u);
    EXPECT_EQ(again.batches, first.batches);
    EXPECT_EQ(again.picture.rgba, first.picture.rgba);

    // One building stands elsewhere: a miss, built and drawn where it now is.
    const Loaded moved = loadCity(dir.path(), 6);
    EXPECT_GT(moved.meshesBuilt, 0u);
    EXPECT_NE(moved.picture.rgba, first.picture.rgba);
    EXPECT_EQ(loadCity(dir.path(), 6).meshesBuilt, 0u);  // and stored in its turn

    // Without a folder nothing is kept.
    EXPECT_GT(loadCity({}, 0).meshesBuilt, 0u);
}

}  // namespace
