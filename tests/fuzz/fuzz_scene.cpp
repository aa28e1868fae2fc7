// libFuzzer target for scene and prefab files: any bytes as a scene file must load or fail with a
// message, never crash, hang or exhaust memory. The content folder holds a few prefabs (one that
// nests, one that includes itself) so inputs can reach prefab expansion and overrides.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/world.hpp"
#include "engine/scene_files/json_text.hpp"
#include "engine/scene_files/scene_loader.hpp"

namespace {

// Made on first use, removed when the fuzzer exits.
struct Content {
    std::string dir;
    Content() {
        namespace fs = std::filesystem;
        dir = (fs::temp_directory_path() / ("busline-fuzz-scene-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir + "/scenes");
        fs::create_directories(dir + "/prefabs");
        std::ofstream(dir + "/scenes/build.json") << R"({"scenes": ["S"]})";
        std::ofstream(dir + "/prefabs/leaf.json") << R"({"name": "Leaf", "tag": "t", "position": [1, 2, 3]})";
        std::ofstream(dir + "/prefabs/pair.json")
            << R"({"name": "Pair", "children": [{"prefab": "leaf"}, {"prefab": "leaf", "name": "Second"}]})";
        std::ofstream(dir + "/prefabs/quad.json")
            << R"({"name": "Quad", "children": [{"prefab": "pair"}, {"prefab": "pair"}, {"prefab": "quad"}]})";
    }
    ~Content() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string& contentDir() {
    static Content content;
    return content.dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)engine::parseJsonText(text);
    engine::World world;
    engine::SceneLoader loader(contentDir());
    if (!loader.loadBuildOrder()) __builtin_trap();
    // Small, so a bomb is cut short quickly; the limit itself is what is under test.
    loader.setObjectBudget(2000);
    world.setSceneProvider(&loader);
    engine::Scene scene;
    auto err = loader.buildFromText(world, text, "S.json", scene).error();
    // A failed load names the file; nothing of it reaches the scene.
    if (!err.empty() && (err.find("S.json") == std::string::npos || !scene.roots.empty())) __builtin_trap();
    return 0;
}
