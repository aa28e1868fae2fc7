// Hostile and broken content: a prefab bomb stops at the object budget naming the chain, deep
// nesting stops at the depth limit, and bad JSON or UTF-8 and a folder in a file's place are
// reported as such, with line and column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/register_engine.hpp"
#include "engine/scene_files/json_text.hpp"
#include "engine/scene_files/scene_loader.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Every test gets a fresh World and a SceneLoader over its own content folder in the temp
// directory, removed again in TearDown. The process id in the folder's name keeps test processes
// running side by side out of each other's files. Tests write their prefabs first, then call
// load(), which replaces S.json and returns the loader's error, empty on success.
struct Limits : ::testing::Test {
    fs::path dir;
    World w;
    std::unique_ptr<SceneLoader> loader;
    static void SetUpTestSuite() { registerEngineTypes(); }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("busline-limits-" + std::to_string(::getpid()));
        fs::create_directories(dir / "scenes");
        fs::create_directories(dir / "prefabs");
        // Both scene names used below have to be listed here, since a scene outside the build list
        // is refused for that reason instead of the one under test.
        std::ofstream(dir / "scenes/build.json") << R"({"scenes": ["S", "Folder"]})";
        loader = std::make_unique<SceneLoader>(dir.string());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // build list.
        ASSERT_EQ(loader->loadBuildOrder().error(), "");
        w.setSceneProvider(loader.get());
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string load(const std::string& text) {
        // Binary mode keeps the bytes and line ends exactly as given, which the expected columns
        // depend on. The stream is a temporary, closed at the end of this statement, so the file
        // is complete before the scene is loaded.
        std::ofstream(dir / "scenes/S.json", std::ios::binary | std::ios::trunc) << text;
        return w.loadSceneNow("S");
    }
};

// 20 prefabs, each of 4 children of the next: 4^20 objects if expanded.
TEST_F(Limits, PrefabBombStopsAtTheBudgetNamingTheChain) {
    // p0 to p18 each list the next prefab four times, and p19 gets an empty list that ends the
    // chain. p0 becomes {"name": "N0", "children": [...]} with four entries of {"prefab": "p1"}.
    for (int i = 0; i < 20; ++i) {
        std::string kids;
        if (i < 19)
            for (int k = 0; k < 4; ++k)
                kids += std::string(k ? "," : "") + R"({"prefab": "p)" + std::to_string(i + 1) + "\"}";
        std::ofstream(dir / "prefabs" / ("p" + std::to_string(i) + ".json"))
            << R"({"name": "N)" << i << R"(", "children": [)" << kids << "]}";
    }
    auto start = std::chrono::steady_clock::now();
    auto err = load(R"({"objects": [{"prefab": "p0"}]})");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is printed and not checked, so a slow machine cannot fail the test.
    std::printf("prefab bomb: rejected after %.3f s\n", seconds);
    EXPECT_NE(err.find("more than 100000 objects (the object budget)"), std::string::npos) << err;
    EXPECT_NE(err.find("expanding prefab chain p0 > p1 > p2"), std::string::npos) << err;
    EXPECT_NE(err.find("S.json"), std::string::npos) << err;
    EXPECT_TRUE(w.activeScene().roots.empty()) << "nothing of a failed load reaches the scene";

    // The same content under a budget that fits it loads.
    loader->setObjectBudget(10);
    std::ofstream(dir / "prefabs/one.json") << R"({"name": "One"})";
    EXPECT_EQ(load(R"({"objects": [{"prefab": "one"}, {"prefab": "one"}]})"), "");
    std::string eleven;
    for (int i = 0; i < 11; ++i)
        eleven += std::string(i ? "," : "") + R"({"name": "o)" + std::to_string(i) + "\"}";
    // Eleven plain objects are one over the budget of 10, which shows that the budget counts
    // objects written out in the scene as well as those from prefabs.
    EXPECT_NE(load(R"({"objects": [)" + eleven + "]}").find("more than 10 objects"), std::string::npos);
}

TEST_F(Limits, BadTextIsReportedWithLineAndColumn) {
    struct Case {
        const char* what;
        std::string text;
        const char* mustSay;
    };
    // Six levels are open before the loop adds 200 more, well past 128. Nothing is ever closed, so
    // the depth has to be reported before the reader gets to the end of the text.
    std::string deep = R"({"objects": [{"name": "A", "components": [{"type": "Text", "fields": {"text": )";
    for (int i = 0; i < 200; ++i) deep += "[";
    // Columns start at 1 and count characters, not bytes: in the second case the two-byte é takes
    // one column, which puts the bad byte at 17 although it is the 18th byte of its line. Text
    // that is cut short is reported one past its last character, here 26 after 25 characters, and
    // a number that overflows at its first digit.
    const std::vector<Case> cases = {
        {"syntax", "{\"objects\": [\n  {\"name\": \"A\",, }\n]}",
         "line 2, column 16: malformed JSON: syntax error"},
        {"bad UTF-8 in a string", "{\"objects\": [\n\n {\"name\": \"caf\xc3\xa9 \xff\"}]}",
         "line 3, column 17: malformed JSON"},
        {"bad UTF-8 outside strings", "{\"objects\": \xe2\x82[]}", "line 1, column 13: malformed JSON"},
        {"cut short", "{\"objects\": [{\"name\": \"A\"", "line 1, column 26: malformed JSON"},
        {"nested too deep", deep, "nested deeper than 128 levels"},
        {"empty file", "", "line 1, column 1: malformed JSON"},
        {"number too large", "{\"objects\": [{\"name\": \"A\",\n \"position\": [1e400, 0, 0]}]}",
         "line 2, column 15: malformed JSON: number overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto err = load(c.text);
        EXPECT_NE(err.find(c.mustSay), std::string::npos) << err;
        EXPECT_NE(err.find("S.json"), std::string::npos) << err;
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_EQ(parseJsonText("{\"a\": \"" + std::string(500, '[') + "\\\"\"}").error(), "");
}

TEST_F(Limits, AFolderWhereAFileShouldBeIsSaidToBeOne) {
    // The directory carries the very name the loader would open for the listed scene "Folder".
    fs::create_directories(dir / "scenes/Folder.json");
    auto err = w.loadSceneNow("Folder");
    EXPECT_NE(err.find("Folder.json is a directory"), std::string::npos) << err;
    fs::create_directories(dir / "prefabs/dirfab.json");
    err = load(R"({"objects": [{"prefab": "dirfab"}]})");
    EXPECT_NE(err.find("dirfab.json is a directory"), std::string::npos) << err;
}

}  // namespace
