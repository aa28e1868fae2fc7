#include "engine/platform/pref_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "tests/engine/platform/platform_test_support.hpp"

using engine::PrefStore;
using platform_test::LogRecorder;
using platform_test::readFile;
using platform_test::TempDir;
using platform_test::writeFile;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesContaining(const fs::path& dir, std::string_view part) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path());
    return out;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// A first run: nothing stored, every read gives the default the caller names or the store's own.
TEST(PrefStore, AbsentKeysReadAsDefaults) {
    TempDir dir;
    LogRecorder log;
    auto store = PrefStore::open(dir.path());
    ASSERT_EQ(store->storage(), PrefStore::Storage::File);
    EXPECT_EQ(store->file(), dir.path() / "prefs.sqlite");

    struct IntCase {
        const char* key;
        std::optional<int> def;
        int expected;
    };
    for (const IntCase& c : std::vector<IntCase>{{"SelectedMode", std::nullopt, 0},
                                                 {"CurrentLevel", 1, 1},
                                                 {"totalLevels", 1, 1},
                                                 {"UserCash", std::nullopt, 0},
                                                 {"SelectedBus", 1, 1},
                                                 {"Bus7Status", 0, 0},
                                                 {"Controls", 2, 2},
                                                 {"ShowRateDialog", 1, 1},
                                                 {"ImageName", -5, -5}}) {
        int got = c.def ? store->getInt(c.key, *c.def) : store->getInt(c.key);
        EXPECT_EQ(got, c.expected) << c.key;
    }
    EXPECT_EQ(store->getFloat("BusSpeed"), 0.0f);
    EXPECT_EQ(store->getFloat("JoyStickValX", 1.5f), 1.5f);
    EXPECT_EQ(store->getString("myToken", ""), "");
    EXPECT_EQ(store->getString("missing", "fallback"), "fallback");
    // Keys are case-sensitive.
    store->setInt("UserCash", 900);
    EXPECT_EQ(store->getInt("usercash", 7), 7);
    EXPECT_TRUE(log.lines.empty());
}

// Every kind comes back exactly as written, also after the store was closed and opened again.
TEST(PrefStore, ValuesRoundTripExactlyAcrossReopen) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::int32_t>> ints = {
        {"zero", 0}, {"minusOne", -1}, {"min", INT32_MIN}, {"max", INT32_MAX}, {"UserCash", 16500}};
    const std::vector<std::pair<std::string, float>> floats = {
        {"tenth", 0.1f},  {"negPi", -3.14159274f}, {"negZero", -0.0f},      {"tiny", FLT_TRUE_MIN},
        {"big", FLT_MAX}, {"inf", INFINITY},       {"minusInf", -INFINITY}, {"nan", NAN}};
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"empty", ""},
        {"level", "Level4"},
        {"utf8", "Gr\xc3\xbc\xc3\x9f Gott \xe2\x9c\x93"},
        {"nul", std::string("a\0b", 3)},
        {"quote", "it's \"quoted\"; DROP TABLE prefs;--"},
        {"long", std::string(100000, 'x')}};
    {
        auto store = PrefStore::open(dir.path());
        for (auto& [k, v] : ints) store->setInt(k, v);
        for (auto& [k, v] : floats) store->setFloat(k, v);
        for (auto& [k, v] : strings) store->setString(k, v);
    }
    auto store = PrefStore::open(dir.path());
    for (auto& [k, v] : ints) EXPECT_EQ(store->getInt(k, 12345), v) << k;
    for (auto& [k, v] : floats) {
        float got = store->getFloat(k, 12345.0f);
        if (std::isnan(v))
            EXPECT_TRUE(std::isnan(got)) << k;
        else
            EXPECT_TRUE(sameBits(got, v)) << k << ": " << got;
    }
    for (auto& [k, v] : strings) EXPECT_EQ(store->getString(k, "default"), v) << k;
}

// One key holds one value of one kind; reading it as another kind gives the caller's default.
TEST(PrefStore, ReadingAnotherKindGivesTheDefault) {
    auto store = PrefStore::openInMemory();
    store->setInt("a", 5);
    EXPECT_EQ(store->getFloat("a", 7.0f), 7.0f);
    EXPECT_EQ(store->getString("a", "d"), "d");
    EXPECT_EQ(store->getInt("a", 9), 5);

    store->setFloat("a", 1.5f);  // a set of another kind replaces value and kind
    EXPECT_EQ(store->getInt("a", 9), 9);
    EXPECT_EQ(store->getFloat("a", 7.0f), 1.5f);

    store->setString("a", "12");
    EXPECT_EQ(store->getInt("a", 9), 9);
    EXPECT_EQ(store->getString("a", "d"), "12");

    EXPECT_EQ(store->kindOf("a"), PrefStore::Kind::String);
    store->setFloat("f", NAN);
    EXPECT_EQ(store->kindOf("f"), PrefStore::Kind::Float);
    store->setInt("i", 0);
    EXPECT_EQ(store->kindOf("i"), PrefStore::Kind::Int);
    EXPECT_EQ(store->kindOf("absent"), std::nullopt);
}

// The observer sees every write, in order, with the value as JSON text. A memory store never
// reaches a disk, so it reports each write at once as not saved.
TEST(PrefStore, ObserverSeesEveryWriteAsJson) {
    auto store = PrefStore::openInMemory();
    std::vector<std::pair<std::string, std::string>> seen;
    store->setObserver([&](std::string_view key, const std::string& json, bool saved) {
        EXPECT_FALSE(saved) << key;
        seen.emplace_back(key, json);
    });
    store->setInt("ShowRateDialog", 4);
    store->setInt("ShowRateDialog", 4);
    store->setInt("min", INT32_MIN);
    store->setFloat("BusSpeed", 0.1f);
    store->setFloat("nan", NAN);
    store->setString("name", "say \"hi\"\n");
    store->setString("bad", "\xff");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ShowRateDialog", "4"},    {"ShowRateDialog", "4"}, {"min", "-2147483648"},
        {"BusSpeed", "0.1"},        {"nan", "null"},         {"name", "\"say \\\"hi\\\"\\n\""},
        {"bad", "\"\xef\xbf\xbd\""}};
    EXPECT_EQ(seen, expected);
}

// A file that is not a sound preference database is kept aside under a dated name, the log says
// so once, and the game starts from defaults on a fresh, working file.
TEST(PrefStore, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> damage;
    };
    auto garbage = [](const fs::path& file) {
        std::mt19937 rng(7);
        std::string bytes(8192, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        writeFile(file, bytes);
        writeFile(file.string() + "-wal", "not a wal either");
    };
    auto truncated = [](const fs::path& file) {
        {
            auto store = PrefStore::open(file.parent_path());
            for (int i = 0; i < 2000; ++i) store->setString("key" + std::to_string(i), std::string(200, 'v'));
        }
        fs::resize_file(file, fs::file_size(file) / 2);
    };
    auto foreignTable = [](const fs::path& file) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE prefs(a, b); INSERT INTO prefs VALUES(1, 2);", nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    };
    for (const Case& c :
         std::vector<Case>{{"garbage", garbage}, {"truncated", truncated}, {"foreign", foreignTable}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "prefs.sqlite";
        c.damage(file);
        std::string damagedBytes = readFile(file);

        LogRecorder log;
        {
            auto store = PrefStore::open(dir.path());
            ASSERT_EQ(store->storage(), PrefStore::Storage::File);
            EXPECT_EQ(store->getInt("totalLevels", 1), 1);
            EXPECT_EQ(store->getInt("UserCash"), 0);
            store->setInt("UserCash", 300);
        }
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("[engine] prefs: ", 0), 0u) << log.lines[0];
        EXPECT_NE(log.lines[0].find("damaged"), std::string::npos) << log.lines[0];

        auto aside = filesContaining(dir.path(), "prefs.sqlite.corrupt-");
        std::vector<fs::path> mains;
        for (auto& p : aside)
            if (p.string().find("-wal") == std::string::npos && p.string().find("-shm") == std::string::npos)
                mains.push_back(p);
        ASSERT_EQ(mains.size(), 1u);
        // prefs.sqlite.corrupt-YYYYMMDD-HHMMSS
        EXPECT_EQ(mains[0].filename().string().size(),
                  std::string("prefs.sqlite.corrupt-20240101-120000").size());
        EXPECT_NE(log.lines[0].find(mains[0].filename().string()), std::string::npos);
        EXPECT_TRUE(readFile(mains[0]) == damagedBytes) << "the damaged file was changed";
        if (std::string(c.name) == "garbage") {
            EXPECT_TRUE(fs::exists(mains[0].string() + "-wal"));
        }

        // The fresh file is sound: it opens quietly and kept the write made after the recovery.
        LogRecorder quiet;
        auto again = PrefStore::open(dir.path());
        EXPECT_EQ(again->getInt("UserCash"), 300);
        EXPECT_TRUE(quiet.lines.empty());
    }
}

// A data folder that cannot hold a file: the store runs in memory for the run, with one log line.
TEST(PrefStore, UnusableDataFolderFallsBackToMemory) {
    TempDir scratch;
    fs::path regularFile = scratch.path() / "not-a-folder";
    writeFile(regularFile, "x");
    fs::path folderAsFile = scratch.path() / "db-is-a-folder";
    fs::create_directories(folderAsFile / "prefs.sqlite");
    struct Case {
        const char* name;
        fs::path dataDir;
    };
    for (const Case& c : std::vector<Case>{{"read-only filesystem", "/proc/busline-prefs-test"},
                                           {"path is a file", regularFile},
                                           {"database path is a folder", folderAsFile}}) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        auto store = PrefStore::open(c.dataDir);
        EXPECT_EQ(store->storage(), PrefStore::Storage::Memory);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("[engine] prefs: ", 0), 0u);
        EXPECT_NE(log.lines[0].find("kept in memory"), std::string::npos) << log.lines[0];
        store->setInt("UserCash", 600);
        EXPECT_EQ(store->getInt("UserCash"), 600);
        EXPECT_EQ(store->unsavedCount(), 0u);
        EXPECT_EQ(log.lines.size(), 1u);
    }
    EXPECT_TRUE(fs::is_directory(folderAsFile / "prefs.sqlite"));  // left as found
}

// Writes that hit a full disk fail with one log line; the game keeps reading what it wrote, the
// observer says they were not saved, saving is retried once a retry period has passed, and the
// values reach the file once writing works again. The test process runs as root, which no file
// mode stops, so the disk is "full" through the file-size limit: every write() to a regular file
// then fails with EFBIG, just as it fails with ENOSPC on a full disk.
TEST(PrefStore, WriteFailureIsLoggedOnceAndValuesAreKeptUntilSaved) {
    TempDir dir;
    LogRecorder log;
    auto store = PrefStore::open(dir.path());
    std::vector<std::string> observed;
    store->setObserver([&](std::string_view key, const std::string& v, bool saved) {
        observed.push_back(std::string(key) + "=" + v + (saved ? " saved" : " unsaved"));
    });
    store->setInt("UserCash", 100);
    EXPECT_TRUE(store->commit(0));

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    full.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    store->setInt("UserCash", 400);
    store->setInt("totalLevels", 2);
    store->setFloat("BusSpeed", 3.5f);
    store->setInt("UserCash", 700);
    bool committed = store->commit(1);
    int heldCash = store->getInt("UserCash");
    std::size_t held = store->unsavedCount();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(committed);
    EXPECT_EQ(heldCash, 700);
    EXPECT_EQ(held, 3u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("[engine] prefs: could not save", 0), 0u) << log.lines[0];
    EXPECT_NE(log.lines[0].find("not being saved"), std::string::npos) << log.lines[0];
    const std::vector<std::string> expected = {"UserCash=100 saved", "UserCash=400 unsaved",
                                               "totalLevels=2 unsaved", "BusSpeed=3.5 unsaved",
                                               "UserCash=700 unsaved"};
    EXPECT_EQ(observed, expected);

    // The disk has room again, but the next try waits for the retry period.
    store->setInt("Controls", 1);
    EXPECT_FALSE(store->commit(1.5));
    EXPECT_EQ(store->unsavedCount(), 4u);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(observed.back(), "Controls=1 unsaved");  // not on disk when its frame ended
    EXPECT_TRUE(store->commit(2.5));
    EXPECT_EQ(store->unsavedCount(), 0u);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find("saving works again"), std::string::npos);

    store.reset();
    auto reopened = PrefStore::open(dir.path());
    EXPECT_EQ(reopened->getInt("UserCash"), 700);
    EXPECT_EQ(reopened->getInt("totalLevels", 1), 2);
    EXPECT_EQ(reopened->getFloat("BusSpeed"), 3.5f);
    EXPECT_EQ(reopened->getInt("Controls", 2), 1);
}

// What reaches the disk and when: a frame's writes in one commit, nothing for a value already
// stored, telemetry at most once a period unless forced. Counted in write-ahead-log frames, which
// grow by one page per changed page of a commit.
TEST(PrefStore, CommitsOnlyWhatChangedAndTelemetryOnItsCadence) {
    TempDir dir;
    auto store = PrefStore::open(dir.path());
    store->setTelemetryKeys({"BusSpeed"});
    fs::path wal = dir.path() / "prefs.sqlite-wal";
    auto walSize = [&] { return fs::exists(wal) ? fs::file_size(wal) : 0; };
    auto onDisk = [&](const char* key) {
        sqlite3* db = nullptr;
        sqlite3_open_v2((dir.path() / "prefs.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        std::string out = sqlite3_step(st) == SQLITE_ROW
                              ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                              : "absent";
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    };

    store->setInt("UserCash", 300);
    store->setInt("totalLevels", 2);
    EXPECT_EQ(onDisk("UserCash"), "absent");  // visible to reads, not yet durable
    EXPECT_EQ(store->getInt("UserCash"), 300);
    ASSERT_TRUE(store->commit(0.0));
    EXPECT_EQ(onDisk("UserCash"), "300");
    auto afterFirst = walSize();

    struct Step {
        const char* what;
        double now;
        bool force;
        float speed;
        bool cashChanges;
        const char* speedOnDisk;
        bool walGrows;
    };
    // BusSpeed was never saved, so the first due commit (now 1.0) saves it.
    for (const Step& c :
         std::vector<Step>{{"same value again", 0.02, false, 0, false, "absent", false},
                           {"telemetry within the period", 0.5, false, 4, false, "absent", false},
                           {"telemetry once the period is over", 1.0, false, 5, false, "5.0", true},
                           {"telemetry again too soon", 1.5, false, 6, false, "5.0", false},
                           {"progress saves, telemetry waits", 1.6, false, 7, true, "5.0", true},
                           {"forced (scene change)", 1.7, true, 8, false, "8.0", true}}) {
        SCOPED_TRACE(c.what);
        auto before = walSize();
        store->setInt("UserCash", c.cashChanges ? store->getInt("UserCash") + 1 : store->getInt("UserCash"));
        store->setFloat("BusSpeed", c.speed);
        store->commit(c.now, c.force);
        EXPECT_EQ(onDisk("BusSpeed"), c.speedOnDisk);
        EXPECT_EQ(walSize() > before, c.walGrows);
    }
    EXPECT_GT(afterFirst, 0u);
    EXPECT_EQ(onDisk("UserCash"), "301");

    // Quit: the store's end saves telemetry too.
    store->setFloat("BusSpeed", 9);
    store.reset();
    EXPECT_EQ(PrefStore::open(dir.path())->getFloat("BusSpeed"), 9.0f);
}

// The file is in WAL mode with a single typed row per key, as the store's header promises.
TEST(PrefStore, FileUsesWriteAheadLogWithOneRowPerKey) {
    TempDir dir;
    auto store = PrefStore::open(dir.path());
    store->setInt("UserCash", 1);
    store->setInt("UserCash", 2);
    store->setString("name", "x");
    store->commit(0);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir.path() / "prefs.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    auto text = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        std::string out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                out += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            out += ";";
        }
        sqlite3_finalize(st);
        return out;
    };
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal;");
    EXPECT_EQ(text("SELECT key, kind, value FROM prefs ORDER BY key"), "UserCash|int|2;name|string|x;");
    sqlite3_close(db);
}

// The frame thread never checkpoints, so the store's own thread must: the log starts again from
// its beginning once folded, and its pages reach the database file while the store is open. Play
// commits in bursts (a frame with progress) between quiet frames; so does this test.
TEST(PrefStore, CheckpointThreadKeepsTheLogBounded) {
    TempDir dir;
    PrefStore::Options options;
    options.checkpointPages = 8;
    auto store = PrefStore::open(dir.path(), options);
    int largest = 0, commits = 0;
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 10; ++i, ++commits) {
            store->setInt("UserCash", commits);
            store->setString("note", std::string(static_cast<std::size_t>(100 + commits % 7), 'n'));
            ASSERT_TRUE(store->commit(commits * 0.02));
            largest = std::max(largest, store->logPages());
        }
        // A quiet spell: the checkpoint the burst asked for runs (on a loaded machine a fixed pause
        // could pass before the thread was scheduled at all).
        ASSERT_TRUE(store->waitCheckpointsIdle(std::chrono::seconds(20))) << "burst " << burst;
    }
    // Without checkpoints 200 commits of at least one page each would make a 200-page log.
    EXPECT_LT(largest, 100) << "the log was never folded back and restarted";
    EXPECT_GT(fs::file_size(dir.path() / "prefs.sqlite"), 4096u) << "nothing reached the database file";
}
