// The store on a small tmpfs that is full at start, fills during the run, and is freed during the
// run: stored progress always reads back, nothing is reported saved that is not, and everything
// reported saved is on disk afterwards. Needs root to mount (CI runs as root); skipped otherwise.
#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "tests/reliability/reliability_support.hpp"

using namespace reliability;
using engine::PrefStore;

namespace {

constexpr std::size_t kDiskBytes = 200 * 1024;

struct Recorder {
    std::vector<std::pair<std::string, bool>> writes;  // "key=value", saved
    std::vector<std::string> log;
    int sink;
    Recorder() {
        sink = engine::Log::addSink([this](std::string_view l) { log.emplace_back(l); });
    }
    ~Recorder() { engine::Log::removeSink(sink); }
    void watch(PrefStore& s) {
        s.setObserver([this](std::string_view k, const std::string& v, bool saved) {
            writes.emplace_back(std::string(k) + "=" + v, saved);
        });
    }
};

TEST(DiskFull, FullAtStartStillReadsAndSavesOnceThereIsRoom) {
    SmallDisk disk(kDiskBytes);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    fs::path data = disk.path() / "data";
    {
        auto s = PrefStore::open(data);
        s->setInt("UserCash", 1000);
        s->setInt("totalLevels", 4);
    }
    std::string before = readText(data / "prefs.sqlite");
    ASSERT_GT(disk.fill(), 0u);

    Recorder rec;
    auto store = PrefStore::open(data);
    rec.watch(*store);
    ASSERT_EQ(store->storage(), PrefStore::Storage::File);
    EXPECT_EQ(store->getInt("UserCash"), 1000) << "a stored key reads as absent on a full disk";
    EXPECT_EQ(store->getInt("totalLevels", 1), 4);

    store->setInt("UserCash", 1300);
    store->setInt("totalLevels", 5);
    EXPECT_FALSE(store->commit(0.0));
    EXPECT_FALSE(store->commit(0.5));  // within the retry period: not even tried
    EXPECT_EQ(store->getInt("UserCash"), 1300);
    int notSaving = 0;
    for (auto& l : rec.log) notSaving += l.find("not being saved") != std::string::npos;
    EXPECT_EQ(notSaving, 1) << "said once, not per frame";
    EXPECT_TRUE(readText(data / "prefs.sqlite") == before) << "the old file must stay intact";

    disk.freeSpace();
    store->setInt("CurrentLevel", 5);
    EXPECT_TRUE(store->commit(1.2));
    for (auto& [w, saved] : rec.writes) EXPECT_EQ(saved, w.rfind("CurrentLevel", 0) == 0) << w;
    store.reset();
    auto again = PrefStore::open(data);
    EXPECT_FALSE(again->readOnly());
    EXPECT_EQ(again->getInt("UserCash"), 1300);
    EXPECT_EQ(again->getInt("totalLevels", 1), 5);
    EXPECT_EQ(again->getInt("CurrentLevel"), 5);
}

// Fills and frees the disk while the store runs, frame after frame; every write the observer
// called saved is on disk at the end, and the run always reads its latest values.
TEST(DiskFull, FillingAndFreedMidRunLosesNothingAcknowledged) {
    // Room for the store's own log until the filler takes the rest (the log grows to about 1,000
    // pages before it is folded back; a disk smaller than that fills with the log alone).
    SmallDisk disk(8 * 1024 * 1024);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    fs::path data = disk.path() / "data";
    Recorder rec;
    auto store = PrefStore::open(data);
    store->setTelemetryKeys({"BusSpeed"});
    rec.watch(*store);
    int lastSaved = 0, failedFrames = 0, savedAfterFree = 0;
    double now = 0;
    for (int frame = 1; frame <= 600; ++frame) {
        now += 1.0 / 60;
        if (frame == 100) disk.fill();
        if (frame == 400) disk.freeSpace();
        store->setInt("UserCash", frame * 10);
        store->setString("note" + std::to_string(frame % 50), std::string(300, char('a' + frame % 26)));
        store->setFloat("BusSpeed", float(frame));
        bool ok = store->commit(now);
        // A frame's worth of wall time, so the store's checkpoint thread runs as it would in play.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ASSERT_EQ(store->getInt("UserCash"), frame * 10);
        if (ok) {
            lastSaved = frame * 10;
            savedAfterFree += frame > 400;
        } else {
            ++failedFrames;
        }
    }
    EXPECT_GT(failedFrames, 0) << "the disk never filled";
    EXPECT_GT(savedAfterFree, 0) << "saving never came back: " << (rec.log.empty() ? "" : rec.log.back());
    // Every UserCash the observer called saved is at most what is on disk.
    int maxAcknowledged = 0;
    for (auto& [w, saved] : rec.writes)
        if (saved && w.rfind("UserCash=", 0) == 0)
            maxAcknowledged = std::max(maxAcknowledged, std::stoi(w.substr(9)));
    EXPECT_EQ(maxAcknowledged, lastSaved);
    store.reset();
    auto again = PrefStore::open(data);
    EXPECT_EQ(again->getInt("UserCash"), 6000);
    EXPECT_EQ(again->getFloat("BusSpeed"), 600.0f);  // quit saves telemetry too
}

}  // namespace

namespace {

// The real game on a disk full at start: level selection shows the stored progress, and a value
// set there is refused; space comes back; a level completed then is on disk after the process is
// SIGKILLed.
TEST(DiskFull, GameShowsStoredLevelsAndKeepsALevelCompletedOnceThereIsRoom) {
    SmallDisk disk(kDiskBytes);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    fs::path data = disk.path() / "data";
    {
        auto s = PrefStore::open(data);
        s->setInt("totalLevels", 4);
        s->setInt("UserCash", 1000);
        s->setInt("SelectedMode", 2);
    }
    ASSERT_GT(disk.fill(), 0u);

    TempDir work("diskgame");
    // Scenario waits count game seconds, and a headless menu frame takes under a microsecond, so
    // 100,000 s would pass in about 3 s of wall time: a test process descheduled that long under a
    // loaded machine missed the moment to free the disk. The waits below outlast any such pause; the
    // test ends the game itself (give_up bounds it in wall time).
    std::ofstream(work.path() / "play.json") << R"({"steps": [
      {"do": "start", "scene": "LevelSelection"},
      {"do": "wait", "seconds": 0.05},
      {"do": "expect", "pref": "totalLevels", "equals": 4},
      {"do": "expect", "object": "Lock4", "active": false},
      {"do": "expect", "object": "Lock5", "active": true},
      {"do": "set_pref", "key": "CurrentLevel", "int": 4},
      {"do": "wait_until", "log_contains": "saving works again", "timeout": 1e9},
      {"do": "start", "scene": "Level4"},
      {"do": "wait", "seconds": 0.5},
      {"do": "click", "op": "ObjectiveDialogScript.OkButtonClicked"},
      {"do": "call", "op": "GameplayScript.ShowGameComplete"},
      {"do": "expect", "pref": "totalLevels", "equals": 5},
      {"do": "wait", "seconds": 1e9}
    ]})";
    fs::path trace = work.path() / "trace.jsonl";
    Child game = Child::spawn({GAME_BIN, "--headless", "--content", GAME_CONTENT, "--data-dir", data.string(),
                               "--script", (work.path() / "play.json").string(), "--trace", trace.string()},
                              work.path() / "out.txt");
    ASSERT_GT(game.pid, 0);
    bool freed = false, acknowledged = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!acknowledged && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto& e : readTrace(trace)) {
            // Freed once a write has been refused: a store opened without its shared index only
            // finds the disk full when it first writes, and freeing before that would leave
            // nothing to recover from.
            if (!freed && e.value("ev", "") == "pref" && e.value("key", "") == "CurrentLevel" &&
                !e.value("saved", true)) {
                disk.freeSpace();
                freed = true;
            }
            if (e.value("ev", "") == "pref" && e.value("key", "") == "totalLevels" && e["value"] == 5 &&
                e.value("saved", false))
                acknowledged = true;
        }
        int st = 0;
        if (waitpid(game.pid, &st, WNOHANG) == game.pid) {
            game.pid = -1;
            break;
        }
    }
    game.killNow();
    std::string out = readText(work.path() / "out.txt");
    ASSERT_TRUE(freed) << out;
    ASSERT_TRUE(acknowledged) << "the completed level was never reported saved\n" << out;
    EXPECT_NE(out.find("not being saved"), std::string::npos) << out;

    auto store = PrefStore::open(data);
    EXPECT_EQ(store->getInt("totalLevels", 1), 5);
    EXPECT_EQ(store->getInt("UserCash"), 1000 + 300 * 4);
}

}  // namespace
