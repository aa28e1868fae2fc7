// Every behaviour type the game and the engine register survives a round trip through the scene
// format; the sweep fails when it finds no game types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/register_engine.hpp"
#include "engine/scene_files/field_codec.hpp"
#include "engine/scene_files/scene_loader.hpp"
#include "game/register.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

TEST(TypeSweep, EveryRegisteredTypeRoundTripsThroughTheSceneFormat) {
    registerEngineTypes();
    auto before = Registry::get().all().size();
    game::registerGameTypes();
    auto types = Registry::get().all();
    EXPECT_GT(types.size(), before) << "the game registers no types";
    auto dir = fs::temp_directory_path() / ("busline-sweep-" + std::to_string(::getpid()));
    fs::create_directories(dir / "scenes");
    std::ofstream(dir / "scenes/build.json") << R"({"scenes": ["S"]})";
    SceneLoader loader(dir.string());
    ASSERT_EQ(loader.loadBuildOrder().error(), "");
    World w;
    w.setSceneProvider(&loader);
    for (auto* t : types) {
        if (!t->create) continue;
        // Read the defaults from a detached instance, write them through a scene file, read back.
        auto probe = t->create();
        nlohmann::json fields = nlohmann::json::object();
        for (auto& f : t->fields) {
            if (f.kind == FieldKind::ObjectRef || f.kind == FieldKind::ComponentRef ||
                f.kind == FieldKind::Bindings)
                continue;
            fields[f.name] = readField(f, probe.get());
        }
        // Types whose defaults are deliberately not a valid scene (a path with no points) are
        // covered by their own bad-input tests.
        if (t->validate && !t->validate(*probe).empty()) continue;
        nlohmann::json scene = {
            {"objects", {{{"name", "X"}, {"components", {{{"type", t->name}, {"fields", fields}}}}}}}};
        std::ofstream(dir / "scenes/S.json") << scene.dump();
        ASSERT_EQ(w.loadSceneNow("S"), "") << t->name;
        // A type may keep its object across scene changes (ad controllers do).
        auto* x = w.activeScene().find("X");
        if (!x) x = w.persistentScene().find("X");
        ASSERT_NE(x, nullptr) << t->name << " removed its own object while waking up";
        auto* back = x->getComponent(*t);
        ASSERT_NE(back, nullptr) << t->name;
        for (auto& f : t->fields) {
            if (!fields.contains(f.name)) continue;
            EXPECT_EQ(readField(f, back), fields[f.name]) << t->name << "." << f.name;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
