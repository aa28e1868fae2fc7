// The app as a process: bad scene files, bad settings, bad scenarios. (SIGKILL during writes is in
// tests/reliability.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/settings_file.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/register_engine.hpp"
#include "engine/scene_files/scene_loader.hpp"
#include "tests/app/fixture_types.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the fixture binary as a child process, and calls the settings loader directly, to check
// that bad input is refused with a message naming its cause. The process tests pass a command line
// to runApp, then search the exit code and text it returns. Each scratch folder's name joins a
// tag, the process id and a random number, so parallel runs do not share one.
fs::path tempDir(const std::string& tag) {
    auto p = fs::temp_directory_path() / ("busline-" + tag + "-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p;
}

struct Run {
    int code;
    std::string out;
};

Run runApp(const std::string& args) {
    // popen's read mode captures only standard output, so standard error is folded in; the shell
    // also splits args into words.
    std::string cmd = std::string(FIXTURE_BIN) + " " + args + " 2>&1";
    Run r{0, ""};
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    // Reading to end of file comes first: closing earlier could cut off a child still writing.
    int st = ::pclose(p);
    // An end by signal gives -1, which matches neither expected code, 1 or 2.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(App, BrokenSceneFileFailsNamingFileObjectAndReason) {
    auto d = tempDir("broken");
    auto r = runApp("--headless --data-dir " + d.string() + " --content " FIXTURE_CONTENT " --scene Broken");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Broken.json"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Canvas/Bad"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Text.fontSize"), std::string::npos) << r.out;
    fs::remove_all(d);
}

TEST(App, ScenarioWithUnknownVerbFailsBeforeRunning) {
    auto d = tempDir("verb");
    auto f = d / "bad.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // app reads it. Step 1 is valid on purpose: it would set A to 1 if steps were checked only as
    // they ran.
    std::ofstream(f) << R"({"steps": [{"do": "set_pref", "key": "A", "int": 1}, {"do": "fly"}]})";
    auto r = runApp("--headless --data-dir " + d.string() + " --content " FIXTURE_CONTENT " --scene First --script " +
                    f.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("step 2: unknown verb \"fly\""), std::string::npos) << r.out;
    auto store = engine::PrefStore::open(d);
    // -1 is the fallback for an absent key.
    EXPECT_EQ(store->getInt("A", -1), -1);  // nothing ran
    fs::remove_all(d);
}

TEST(App, MissingOrMalformedSettingStopsTheStartNamingTheKey) {
    struct Case {
        std::string from, to, key;
    } cases[] = {
        {"package_id = \"studio.busline.citybus\"\n", "", "app.package_id"},
        {"seti_modulus = 86400", "seti_modulus = \"often\"", "reward.seti_modulus"},
        {"base_url = \"http://127.0.0.1:8787\"", "base_url = \"http://rewards.example.com\"", "reward.base_url"},
        {"fail_sign_in = false", "fail_sign_in = 3", "services.fail_sign_in"},
        {"6300978111", "630097811", "ads.banner_id"},
        {"base_url = \"http://127.0.0.1:8787\"", "base_url = \"http://127.0.0.1.example.com:8787\"", "reward.base_url"},
    };
    std::ifstream in(std::string(GAME_CONTENT) + "/settings.toml");
    std::string base((std::istreambuf_iterator<char>(in)), {});
    for (auto& c : cases) {
        auto text = base;
        auto at = text.find(c.from);
        // Stops before replace, which would throw on npos, when the shipped settings no longer
        // contain the text.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        auto d = tempDir("settings");
        std::ofstream(d / "s.toml") << text;
        engine::Settings s;
        auto err = app::loadSettings((d / "s.toml").string(), s);
        // A load that wrongly succeeds fails here too, since an empty error contains no key.
        EXPECT_NE(err.find(c.key), std::string::npos) << c.key << ": " << err;
        fs::remove_all(d);
    }
    engine::Settings ok;
    // The unedited file must load, which ties the errors above to the edits.
    EXPECT_EQ(app::loadSettings(std::string(GAME_CONTENT) + "/settings.toml", ok), "");
    // A trailing slash on the base address is dropped, so paths join cleanly.
    auto d = tempDir("slash");
    auto text = base;
    // Replaces five characters, the four digits and the closing quote, with the same text plus a
    // slash.
    text.replace(text.find("8787\""), 5, "8787/\"");
    std::ofstream(d / "s.toml") << text;
    ASSERT_EQ(app::loadSettings((d / "s.toml").string(), ok), "");
    EXPECT_EQ(ok.string("reward.base_url"), "http://127.0.0.1:8787");
    fs::remove_all(d);
}

}  // namespace
