// A table of damaged and unusable stores. For each: the store opens without crashing; a sound file
// still shows the player's progress even when it cannot be written; a damaged one is kept aside
// byte for byte and the game starts fresh on a working file; nothing is reported saved that is not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <random>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "tests/reliability/reliability_support.hpp"

using namespace reliability;
using engine::PrefStore;

namespace {

// Runs each kind of damage through one fixed sequence in its own scratch folder. A setup builds
// the folder, the database bytes are noted, the store is opened, read, written and committed, and
// after it closes the files on disk are checked. The Outcome of a case selects which reads, log
// lines and leftover files are expected. Setups seed progress through a store that is closed again
// before they damage its file, and whatever a setup returns is held until the tested store has
// closed.
enum class Outcome {
    KeptAside,  // moved to prefs.sqlite.corrupt-*, unchanged; a fresh file works
    Readable,   // the stored progress reads back; new values are held, not reported saved
    Fresh,      // an empty store on a working file
    Memory,     // no file at all for the run
};

void storeProgress(const fs::path& dataDir, int extraKeys = 0) {
    auto store = PrefStore::open(dataDir);
    store->setInt("UserCash", 1000);
    store->setInt("totalLevels", 4);
    for (int i = 0; i < extraKeys; ++i) store->setString("filler" + std::to_string(i), std::string(200, 'f'));
}

// Stops at the end of the file, so the length never changes, and a fixed seed gives the same
// damage on every run.
void overwrite(const fs::path& file, std::size_t offset, std::size_t count, unsigned seed) {
    std::string bytes = readText(file);
    std::mt19937 rng(seed);
    for (std::size_t i = offset; i < offset + count && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(rng());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void exec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The name is more than a label: the test looks for "read-only" in it to decide whether commits
// should succeed and whether the file must stay unchanged. A setup that cannot create its
// condition puts the reason in skip.
struct Case {
    const char* name;
    // Prepares <root>/data; may return something that must live while the store is open.
    std::function<std::shared_ptr<void>(const fs::path& data, std::string& skip)> setup;
    Outcome outcome;
};

// Leaves out the -wal and -shm companions so that one kept database counts once. A path that is
// missing or is not a folder sets ec and gives an empty list instead of throwing.
std::vector<fs::path> aside(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) {
        auto n = e.path().filename().string();
        if (n.find(".corrupt-") != std::string::npos && n.find("-wal") == std::string::npos &&
            n.find("-shm") == std::string::npos)
            out.push_back(e.path());
    }
    return out;
}

TEST(DamagedStore, EveryKindOpensAndLosesNothingReadable) {
    auto file = [](const fs::path& data) { return data / "prefs.sqlite"; };
    const std::vector<Case> cases = {
        {"zero length",
         [&](const fs::path& d, std::string&) {
             fs::create_directories(d);
             std::ofstream(file(d));
             return nullptr;
         },
         Outcome::Fresh},
        {"truncated to half",
         [&](const fs::path& d, std::string&) {
             storeProgress(d, 300);
             // 300 fillers of 200 characters are at least 60,000 bytes of data, so the cut loses
             // real content while the 100-byte SQLite header survives.
             fs::resize_file(file(d), fs::file_size(file(d)) / 2);
             return nullptr;
         },
         Outcome::KeptAside},
        {"random header bytes",
         [&](const fs::path& d, std::string&) {
             storeProgress(d);
             overwrite(file(d), 0, 100, 11);
             return nullptr;
         },
         Outcome::KeptAside},
        {"random bytes over a table page",
         [&](const fs::path& d, std::string&) {
             storeProgress(d, 300);
             // Hits bytes 4096 to 8191 and leaves the header intact, so the damage does not show
             // in the header.
             overwrite(file(d), 4096, 4096, 12);
             return nullptr;
         },
         Outcome::KeptAside},
        {"garbage log beside a sound file",
         [&](const fs::path& d, std::string&) {
             storeProgress(d);
             // Written after the seeding store has closed. SQLite checks a log's header before
             // using it, and 5000 equal bytes cannot pass, so the main file's values still count.
             std::ofstream(file(d).string() + "-wal", std::ios::binary) << std::string(5000, '\x5a');
             return nullptr;
         },
         Outcome::Readable},
        {"foreign table named prefs",
         [&](const fs::path& d, std::string&) {
             fs::create_directories(d);
             // A sound SQLite file with the wrong layout: two columns, where the store's own rows
             // take three, as the next case's INSERT shows.
             exec(file(d), "CREATE TABLE prefs(a, b); INSERT INTO prefs VALUES(1, 2);");
             return nullptr;
         },
         Outcome::KeptAside},
        {"wrong kinds in some rows",
         [&](const fs::path& d, std::string&) {
             storeProgress(d);
             exec(file(d),
                  "INSERT INTO prefs VALUES('Bus2Status','int','one'),('Bus3Status','int',99999999999),"
                  "('SelectedBus','float',x'00ff')");
             return nullptr;
         },
         Outcome::Readable},
        {"read-only file",
         [&](const fs::path& d, std::string& skip) -> std::shared_ptr<void> {
             storeProgress(d);
             auto ro = std::make_shared<ReadOnly>(file(d));
             skip = ro->error;
             return ro;
         },
         Outcome::Readable},
        {"read-only folder",
         [&](const fs::path& d, std::string& skip) -> std::shared_ptr<void> {
             storeProgress(d);
             // For a normal user only the folder's own write bits go, which stops new files beside
             // the database; for root the bind mount covers the files inside too.
             auto ro = std::make_shared<ReadOnly>(d);
             skip = ro->error;
             return ro;
         },
         Outcome::Readable},
        {"database path is a folder",
         [&](const fs::path& d, std::string&) {
             fs::create_directories(file(d) / "inside");
             return nullptr;
         },
         Outcome::Memory},
        {"data folder is a file",
         [&](const fs::path& d, std::string&) {
             std::ofstream(d) << "x";
             return nullptr;
         },
         Outcome::Memory},
    };
    int checked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root("damaged");
        fs::path data = root.path() / "data";
        std::string skip;
        // Declared after root, so it is destroyed first even on a skip: a read-only mount is gone
        // before the scratch folder is deleted.
        auto holder = c.setup(data, skip);
        if (!skip.empty()) {
            std::printf("damaged store: \"%s\" skipped: %s\n", c.name, skip.c_str());
            continue;
        }
        // Taken after the damage and before the open, as the reference for the byte comparisons
        // below. Stays empty where the path is no regular file.
        std::string before = fs::is_regular_file(file(data)) ? readText(file(data)) : std::string();

        std::vector<std::string> log;
        // Added before the open so that log[0] is the first line the open causes. It refers to
        // this round's log, so it has to be removed before the round ends.
        int sink = engine::Log::addSink([&](std::string_view l) { log.emplace_back(l); });
        std::vector<bool> savedFlags;
        {
            auto store = PrefStore::open(data);
            store->setObserver(
                [&](std::string_view, const std::string&, bool saved) { savedFlags.push_back(saved); });
            switch (c.outcome) {
                case Outcome::Readable:
                    EXPECT_EQ(store->storage(), PrefStore::Storage::File);
                    EXPECT_EQ(store->getInt("UserCash"), 1000);
                    // The default of 1 differs from the stored 4, so a lost key cannot pass as a
                    // read one.
                    EXPECT_EQ(store->getInt("totalLevels", 1), 4);
                    break;
                case Outcome::KeptAside:
                case Outcome::Fresh:
                    EXPECT_EQ(store->storage(), PrefStore::Storage::File);
                    EXPECT_FALSE(store->readOnly());
                    EXPECT_EQ(store->getInt("totalLevels", 1), 1);
                    break;
                case Outcome::Memory:
                    EXPECT_EQ(store->storage(), PrefStore::Storage::Memory);
                    break;
            }
            // Wrong kinds read as the caller's default, never as garbage.
            EXPECT_EQ(store->getInt("Bus2Status", 0), 0);
            // 99999999999 does not fit a 32-bit int; cut to its low 32 bits it would read as
            // 1215752191 instead of the default.
            EXPECT_EQ(store->getInt("Bus3Status", 0), 0);
            EXPECT_EQ(store->getInt("SelectedBus", 1), 1);
            store->setInt("UserCash", 1300);
            bool durable = store->commit(0.0);
            EXPECT_EQ(store->getInt("UserCash"), 1300);  // the run sees what it wrote, saved or not
            // The observer's word matches the store's.
            for (bool s : savedFlags) EXPECT_EQ(s, durable);
            // Of the Readable cases, the garbage log and the wrong kinds can still be written;
            // only the two read-only ones cannot. Memory would come out true here, so the next
            // check leaves it out.
            const bool writable = c.outcome == Outcome::KeptAside || c.outcome == Outcome::Fresh ||
                                  std::string(c.name).find("read-only") == std::string::npos;
            if (c.outcome != Outcome::Memory) EXPECT_EQ(durable, writable);
        }
        engine::Log::removeSink(sink);
        // Released only now, so a read-only case stays read-only while the store closes as well.
        holder.reset();
        std::printf("damaged store: \"%s\": %s\n", c.name, log.empty() ? "(no log line)" : log[0].c_str());

        if (c.outcome == Outcome::KeptAside) {
            auto kept = aside(data);
            // Has to stop the test on failure, since kept[0] is read next.
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_TRUE(readText(kept[0]) == before) << "the damaged file was changed";
            ASSERT_FALSE(log.empty());
            EXPECT_NE(log[0].find("damaged"), std::string::npos) << log[0];
        } else {
            EXPECT_TRUE(aside(data).empty());
        }
        if (std::string(c.name).find("read-only") != std::string::npos) {
            EXPECT_TRUE(readText(file(data)) == before) << "a read-only file changed";
            EXPECT_FALSE(log.empty());
        }
        if (c.outcome == Outcome::Memory) {
            EXPECT_EQ(log.size(), 1u);
        } else if (std::string(c.name).find("read-only") == std::string::npos) {
            // A second open proves that 1300 reached the disk. Read-only cases are left out
            // because their new value was only held for the run.
            auto again = PrefStore::open(data);
            EXPECT_EQ(again->getInt("UserCash"), 1300);
        }
        ++checked;
    }
    // Of the 11 cases only the two read-only ones can be skipped, so at least 9 must run to the
    // end.
    EXPECT_GE(checked, 9);
}

}  // namespace
