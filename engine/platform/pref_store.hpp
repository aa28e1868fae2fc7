#pragma once
// The player's preference store: string key -> one value of one kind (32-bit int, 32-bit float or
// string), kept in <data-dir>/prefs.sqlite.
//
// Contracts the game relies on:
//  - Every value set is visible to every later read at once. Durability is batched: commit()
//    (called by the app at the end of every frame) writes everything set since the last commit in
//    one transaction. A set of the value already there writes nothing.
//  - Telemetry keys (setTelemetryKeys; the game's "BusSpeed") are rewritten every physics step and
//    are only read during the run, so commit() makes them durable at most once per
//    telemetryPeriod of the caller's clock, and whenever it is asked to (scene change, pause,
//    background, quit). A crash loses at most that much of a telemetry key, never anything else.
//  - Acknowledged means: commit() returned true for the batch the value was in (the observer then
//    reports it with saved = true). An acknowledged value survives the process being killed at
//    any moment. With Sync::Normal (the default) it does not necessarily survive a power cut in
//    the last moments before it (the file stays consistent; the newest writes may be missing).
//  - Write-ahead-log checkpoints run on a thread of the store's own, with its own connection; the
//    frame thread only appends to the log.
//  - A read of an absent key returns the default. A read of a key stored with another kind also
//    returns the default (the game never stores one key with two kinds; a value of the wrong kind
//    is old or foreign data, and the default is the safe reading). A set of another kind replaces
//    the value and its kind.
//  - Nothing throws and nothing crashes on a bad disk. A file that is not a preference database
//    (garbage, truncated, wrong tables) is kept aside as prefs.sqlite.corrupt-YYYYMMDD-HHMMSS and
//    the store starts empty, with one log line. A sound file that cannot be opened for writing
//    (full disk: no room for its log; read-only file or folder) is still read, so stored progress
//    shows; the store then keeps new values in memory, retries saving them at most once per
//    retryPeriod and at every forced commit, and logs once that progress is not being saved (and
//    once when saving works again). Only when the file cannot be read at all (locked, no access)
//    does the store run from memory alone, with one log line.
//  - Main thread only; no locking visible to the caller.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/platform/sqlite_db.hpp"

namespace engine {

class PrefStore {
  public:
    /// Durability of a commit: Normal survives a process kill; Full also survives power loss.
    enum class Sync { Normal, Full };
    enum class Storage { File, Memory };

    struct Options {
        Sync sync = Sync::Normal;
        /// Seconds of the commit() clock between saves of telemetry keys.
        double telemetryPeriod = 1.0;
        /// Seconds of the commit() clock between attempts to save after a failure.
        double retryPeriod = 1.0;
        /// Log pages after which the checkpoint thread folds the log into the database.
        int checkpointPages = 1000;
    };

    /// Called from commit() once for every set since the previous commit, in order, with the key,
    /// the value as JSON text (e.g. `3`, `0.5`, `"Level4"`; a non-finite float is `null`) and
    /// whether the value is now on disk. Values may be secrets only if the caller stores secrets
    /// here, which the game does not.
    using Observer = std::function<void(std::string_view key, const std::string& valueJson, bool saved)>;

    /// Opens <dataDir>/prefs.sqlite, creating the folder and the file as needed. Never fails: see
    /// the header comment for what happens to a corrupt or unusable file.
    static std::unique_ptr<PrefStore> open(const std::filesystem::path& dataDir, Options options);
    static std::unique_ptr<PrefStore> open(const std::filesystem::path& dataDir) {
        return open(dataDir, Options{});
    }
    /// A store that lives in memory only (tests; the fallback above).
    static std::unique_ptr<PrefStore> openInMemory();

    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    std::int32_t getInt(std::string_view key) const { return getInt(key, 0); }
    std::int32_t getInt(std::string_view key, std::int32_t def) const;
    void setInt(std::string_view key, std::int32_t value);

    float getFloat(std::string_view key) const { return getFloat(key, 0.0f); }
    float getFloat(std::string_view key, float def) const;
    void setFloat(std::string_view key, float value);

    std::string getString(std::string_view key, std::string_view def) const;
    void setString(std::string_view key, std::string_view value);

    enum class Kind { Int, Float, String };
    /// The kind of the value stored under `key`, or nullopt when the key is absent. For tools
    /// (the scenario runner's "absent" check); the game itself never asks.
    std::optional<Kind> kindOf(std::string_view key) const;

    void setObserver(Observer observer) { observer_ = std::move(observer); }

    /// Keys written often and read only during the run: durable at most once per telemetryPeriod.
    void setTelemetryKeys(std::vector<std::string> keys);

    /// Makes the values set since the last commit durable in one transaction. `now` is the
    /// caller's clock in seconds (the app passes unscaled game time); `force` also saves telemetry
    /// keys and retries after a failure without waiting for the retry period. Returns true when
    /// nothing set so far remains unsaved (telemetry held back on purpose does not count).
    bool commit(double now, bool force = false);
    /// commit() with force, at the last clock value seen.
    bool flush() { return commit(lastNow_, true); }

    /// Folds the write-ahead log into the database and truncates it, so values overwritten
    /// earlier (a secret that was moved out of the store) no longer linger in either file.
    /// Deleted content is zeroed as it is overwritten (secure_delete), so after this the old
    /// bytes are gone. A few disk flushes: for rare use, not per frame.
    void dropHistory();

    Storage storage() const { return storage_; }
    /// The database file; empty for a memory store.
    const std::filesystem::path& file() const { return file_; }
    /// Number of values (telemetry excluded) set but not on disk: pending the next commit, or held
    /// because saving failed.
    std::size_t unsavedCount() const { return dirtyProgress_; }
    /// Telemetry values set but not on disk (held back until the next telemetry save or forced commit).
    std::size_t unsavedTelemetry() const { return dirtyTelemetry_; }
    /// Pages in the write-ahead log after the last commit (0 before the first): how far the log
    /// has grown since the checkpoint thread last let it start again.
    int logPages() const { return logPages_; }
    /// True while the file could only be read: new values are kept in memory until it can be written.
    bool readOnly() const { return readOnly_; }

  private:
    using Value = std::variant<std::int32_t, float, std::string>;
    struct Entry {
        Value value;
        bool dirty = false;      // set since it was last saved
        bool telemetry = false;  // saved on the telemetry cadence
    };
    struct Checkpointer;

    PrefStore() = default;
    void load(sqlite::Database& db);
    /// Takes `db` as the store's connection, with its statement ready; fails with SQLite's reason
    /// (and closes `db`).
    Status prepare(sqlite::Database db);
    void write(std::string_view key, Value value);
    /// Writes the dirty values in one transaction; fails with SQLite's reason, saving none.
    Status saveBatch(bool withTelemetry);
    /// Opens the file for writing again after it could only be read.
    Status reopen();
    void reportFailure(std::string_view what, std::string_view why);
    void closeDb();
    static int onWalCommit(void* self, sqlite3*, const char*, int pages);

    sqlite::Database db_;
    sqlite::Statement upsert_;  // prepared once for the connection's life
    Storage storage_ = Storage::Memory;
    Options options_;
    std::filesystem::path file_;
    Observer observer_;
    std::vector<std::string> telemetryKeys_;
    // Every stored and set value; reads come from here, the file is only written.
    std::map<std::string, Entry, std::less<>> values_;
    std::size_t dirtyProgress_ = 0;
    std::size_t dirtyTelemetry_ = 0;
    // Sets since the last commit, for the observer: key, value as JSON, whether telemetry.
    struct Noted {
        std::string key;
        std::string json;
        bool telemetry;
    };
    std::vector<Noted> noted_;
    double lastNow_ = 0;
    double lastTelemetrySave_ = 0;
    double lastAttempt_ = -1e300;
    bool readOnly_ = false;
    int logPages_ = 0;
    bool exclusive_ = false;
    // True after a failure was logged, until saving works again: one line per streak.
    bool failing_ = false;
    std::unique_ptr<Checkpointer> checkpointer_;
};

}  // namespace engine
