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
#include "tests/app/app_run.hpp"
#include "tests/app/fixture_types.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::runApp;
using app_test::tempDir;

// The child's output includes stderr, so the error is matched in `r.out`. File, object and field
// are checked separately, which leaves the wording between them free to change.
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
    // The valid step comes first on purpose: a runner that checked each verb only on reaching it
    // would store A = 1 before failing on "fly". The temporary stream closes at the end of the
    // statement, so the child reads a complete file.
    std::ofstream(f) << R"({"steps": [{"do": "set_pref", "key": "A", "int": 1}, {"do": "fly"}]})";
    auto r = runApp("--headless --data-dir " + d.string() +
                    " --content " FIXTURE_CONTENT " --scene First --script " + f.string());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("step 2: unknown verb \"fly\""), std::string::npos) << r.out;
    // Opened only after the child has exited. The fallback -1 differs from the 1 the script would
    // write, so reading -1 means the key was never stored.
    auto store = engine::PrefStore::open(d);
    EXPECT_EQ(store->getInt("A", -1), -1);  // nothing ran
    fs::remove_all(d);
}

TEST(App, TheSystemClosingTheAppSavesWhatWasSetAndEndsTheRunThere) {
    auto d = tempDir("terminating");
    auto f = d / "close.json";
    // The steps after the event are there to be skipped: had the run gone on, A would end as 8 and
    // the pass line would be printed.
    std::ofstream(f) << R"({"steps": [{"do": "set_pref", "key": "A", "int": 7},
        {"do": "app", "event": "terminating"}, {"do": "wait", "seconds": 30},
        {"do": "set_pref", "key": "A", "int": 8}]})";
    auto r = runApp("--headless --data-dir " + d.string() +
                    " --content " FIXTURE_CONTENT " --scene First --script " + f.string());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[engine] app terminating: progress saved"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("scenario passed"), std::string::npos) << r.out;  // the run ended at the event
    EXPECT_EQ(engine::PrefStore::open(d)->getInt("A", -1), 7);
    fs::remove_all(d);
}

TEST(App, MissingOrMalformedSettingStopsTheStartNamingTheKey) {
    // Each case makes one edit to the game's own settings file: a line removed, a value of the
    // wrong type, an address on another host, an id one digit short, and a host that merely begins
    // with 127.0.0.1. `from` must match the file's text exactly, so rewording settings.toml means
    // updating it here.
    struct Case {
        std::string from, to, key;
    } cases[] = {
        {"package_id = \"studio.busline.citybus\"\n", "", "app.package_id"},
        {"seti_modulus = 86400", "seti_modulus = \"often\"", "reward.seti_modulus"},
        {"base_url = \"http://127.0.0.1:8787\"", "base_url = \"http://rewards.example.com\"",
         "reward.base_url"},
        {"fail_sign_in = false", "fail_sign_in = 3", "services.fail_sign_in"},
        {"6300978111", "630097811", "ads.banner_id"},
        {"base_url = \"http://127.0.0.1:8787\"", "base_url = \"http://127.0.0.1.example.com:8787\"",
         "reward.base_url"},
    };
    std::ifstream in(std::string(GAME_CONTENT) + "/settings.toml");
    std::string base((std::istreambuf_iterator<char>(in)), {});
    for (auto& c : cases) {
        auto text = base;
        auto at = text.find(c.from);
        // Without this stop, `replace` at npos would throw std::out_of_range instead of naming the
        // stale case.
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        auto d = tempDir("settings");
        std::ofstream(d / "s.toml") << text;
        engine::Settings s;
        auto err = app::loadSettings((d / "s.toml").string(), s);
        EXPECT_NE(err.find(c.key), std::string::npos) << c.key << ": " << err;
        fs::remove_all(d);
    }
    // The unedited file must load with an empty error, which ties the failures above to their
    // edits.
    engine::Settings ok;
    EXPECT_EQ(app::loadSettings(std::string(GAME_CONTENT) + "/settings.toml", ok), "");
    // A trailing slash on the base address is dropped, so paths join cleanly.
    auto d = tempDir("slash");
    auto text = base;
    // The five characters replaced are 8787 and its closing quote. The loop has already asserted
    // that this text is present.
    text.replace(text.find("8787\""), 5, "8787/\"");
    std::ofstream(d / "s.toml") << text;
    ASSERT_EQ(app::loadSettings((d / "s.toml").string(), ok), "");
    EXPECT_EQ(ok.string("reward.base_url"), "http://127.0.0.1:8787");
    fs::remove_all(d);
}

}  // namespace
