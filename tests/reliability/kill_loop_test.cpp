// The real headless app is SIGKILLed at random moments while it writes progress. A write is
// acknowledged when the trace has its `pref` line with "saved": true, which the app writes only
// after the frame's commit returned. Every round: the store opens cleanly (integrity ok, nothing
// moved aside) and holds at least every acknowledged value. Rounds: BUSLINE_KILL_ROUNDS (CI 100,
// ./dev soak 1000).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

#include "engine/platform/pref_store.hpp"
#include "tests/reliability/reliability_support.hpp"

using namespace reliability;

namespace {

std::string integrity(const fs::path& file) {
    sqlite3* db = nullptr;
    std::string out = "cannot open";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TEST(KillLoop, NoAcknowledgedProgressWriteIsLost) {
    TempDir dir("kill");
    const int rounds = envInt("BUSLINE_KILL_ROUNDS", 100);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Most kills land while the Writer scene runs, a random time after its first acknowledged
    // write (however slow the machine is to start); one in eight during start-up.
    std::uniform_int_distribution<int> runUs(0, 40'000), startUs(0, 15'000), pick(0, 7);
    int lastAck = 0, roundsWithAcks = 0;
    long acknowledged = 0;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        fs::path trace = dir.path() / "trace.jsonl";
        fs::remove(trace);
        Child app =
            Child::spawn({FIXTURE_BIN, "--headless", "--data-dir", (dir.path() / "data").string(),
                          "--content", FIXTURE_CONTENT, "--scene", "Writer", "--trace", trace.string()},
                         dir.path() / "out.txt");
        ASSERT_GT(app.pid, 0);
        if (pick(rng) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(startUs(rng)));
        } else {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (readText(trace).find("\"saved\":true") == std::string::npos &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::microseconds(runUs(rng)));
        }
        app.killNow();

        int ackThisRound = -1;
        for (auto& e : readTrace(trace))
            if (e.value("ev", "") == "pref" && e.value("key", "") == "counter" && e.value("saved", false)) {
                ackThisRound = std::max(ackThisRound, e["value"].get<int>());
                ++acknowledged;
            }
        if (ackThisRound >= 0) {
            ASSERT_GE(ackThisRound, lastAck);
            lastAck = ackThisRound;
            ++roundsWithAcks;
        }
        fs::path file = dir.path() / "data" / "prefs.sqlite";
        if (!fs::exists(file)) continue;  // killed before the store made its file
        auto store = engine::PrefStore::open(dir.path() / "data");
        ASSERT_EQ(store->storage(), engine::PrefStore::Storage::File);
        ASSERT_FALSE(store->readOnly());
        int stored = store->getInt("counter", 0);
        ASSERT_GE(stored, lastAck) << "an acknowledged write was lost";
        lastAck = stored;  // the next run continues from what is stored
        store.reset();
        ASSERT_EQ(integrity(file), "ok");
    }
    for (auto& e : fs::directory_iterator(dir.path() / "data"))
        EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();
    EXPECT_GT(roundsWithAcks, rounds / 2);
    std::printf("kill loop: %d rounds, %d with acknowledged writes, %ld acknowledged writes, last value %d\n",
                rounds, roundsWithAcks, acknowledged, lastAck);
}

}  // namespace
