#pragma once
// The player's preference store: string key -> one value of one kind (32-bit int, 32-bit float or
// string), kept in <data-dir>/prefs.sqlite.
//
// Contracts the game relies on:
//  - Every set is committed before it returns (autocommit, write-ahead log). A committed value
//    survives the process being killed at any moment. With Sync::Normal (the default) it does not
//    necessarily survive a power cut in the last moments before it (the file stays consistent; the
//    newest writes may be missing). Sync::Full also fsyncs every commit and costs a disk flush per
//    write; the game writes "BusSpeed" every physics step, so Normal is the default.
//  - A read of an absent key returns the default. A read of a key stored with another kind also
//    returns the default (the game never stores one key with two kinds; a value of the wrong kind
//    is old or foreign data, and the default is the safe reading). A set of another kind replaces
//    the value and its kind.
//  - Nothing throws and nothing crashes on a bad disk. A file that is not a preference database
//    (garbage, truncated, wrong tables) is kept aside as prefs.sqlite.corrupt-YYYYMMDD-HHMMSS and
//    the store starts empty, with one log line. A file that cannot be opened for another reason
//    (permissions, I/O error, locked) is left untouched and the store runs in memory, with one log
//    line. A write that cannot be saved (disk full, I/O error) is held in memory so reads keep
//    returning it for the rest of the run, is saved by a later write once saving works again, and
//    logs one line per run of failures.
//  - Main thread only; no locking.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class PrefStore {
  public:
    /// Durability of a commit: Normal survives a process kill; Full also survives power loss.
    enum class Sync { Normal, Full };
    enum class Storage { File, Memory };

    struct Options {
        Sync sync = Sync::Normal;
    };

    /// Called after every set with the key and the value now read back, as JSON text
    /// (e.g. `3`, `0.5`, `"Level4"`; a non-finite float is `null`). Values may be secrets only if
    /// the caller stores secrets here, which the game does not.
    using Observer = std::function<void(std::string_view key, const std::string& valueJson)>;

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

    /// Folds the write-ahead log into the database and truncates it, so values overwritten
    /// earlier (a secret that was moved out of the store) no longer linger in either file.
    /// Deleted content is zeroed as it is overwritten (secure_delete), so after this the old
    /// bytes are gone. A few disk flushes: for rare use, not per frame.
    void dropHistory();

    Storage storage() const { return storage_; }
    /// The database file; empty for a memory store.
    const std::filesystem::path& file() const { return file_; }
    /// Number of values set this run that are held in memory because saving them failed.
    std::size_t unsavedCount() const { return unsaved_.size(); }

  private:
    using Value = std::variant<std::int32_t, float, std::string>;

    PrefStore() = default;
    bool attach(sqlite3* db, std::string& why);
    std::optional<Value> read(std::string_view key) const;
    void write(std::string_view key, Value value);
    bool save(std::string_view key, const Value& value, std::string& why);
    void reportFailure(std::string_view what, std::string_view key, std::string_view why) const;
    void closeDb();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    Storage storage_ = Storage::Memory;
    std::filesystem::path file_;
    Observer observer_;
    // Values whose save failed, by key; reads see them first.
    std::map<std::string, Value, std::less<>> unsaved_;
    // True after a failure was logged, until an operation succeeds again: one line per streak.
    mutable bool failing_ = false;
};

}  // namespace engine
