#include "engine/platform/pref_store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;

// One row per key. `kind` names the value's kind in words so the file explains itself in the
// sqlite3 shell; `value` has no declared type, so SQLite keeps each value exactly as bound.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind TEXT NOT NULL CHECK(kind IN ('int','float','string')),"
    " value NOT NULL"
    ") WITHOUT ROWID";
constexpr const char* kSelect = "SELECT kind, value FROM prefs WHERE key = ?1";
constexpr const char* kSelectAll = "SELECT key, kind, value FROM prefs";
constexpr const char* kUpsert =
    "INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value";

// A writer that finds the file locked by a second instance waits this long before giving up.
constexpr int kBusyTimeoutMs = 1000;

enum class OpenFailure { None, Damaged, Unusable };

// How a file is opened. Normal: shared, with the log's index in a -shm file. Exclusive: the log's
// index lives in this process's memory, so no -shm file is needed (a full disk has no room for
// one); other processes are locked out. ReadOnly: reading only, for a file or folder that cannot
// be written; `immutable` also skips locking, for a folder where not even a lock can be taken.
enum class OpenMode { Normal, Exclusive, ReadOnly, Immutable };

struct Opened {
    sqlite::Database db;
    OpenFailure failure = OpenFailure::None;
    int rc = SQLITE_OK;
    std::string why;
};

// Runs one statement that may return rows; the first column of the first row goes to `first`.
Status execFirst(sqlite::Database& db, const char* sql, std::string* first = nullptr) {
    auto st = db.prepare(sql);
    if (!st) return fail(st.error());
    for (bool gotFirst = false;;) {
        auto row = st->step();
        if (!row) return fail(row.error());
        if (!*row) return {};
        if (first && !gotFirst) {
            *first = st->text(0);
            gotFirst = true;
        }
    }
}

// SQLite's message for a call made on the connection directly.
std::string describe(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg && *msg ? std::string(msg) : std::string(sqlite3_errstr(rc));
}

// Opens the file and checks it is a sound preference database. On failure the handle is closed
// and the failure says whether the file itself is bad (Damaged) or could not be used (Unusable).
Opened openFile(const fs::path& file, PrefStore::Sync sync, OpenMode mode) {
    const bool writable = mode == OpenMode::Normal || mode == OpenMode::Exclusive;
    sqlite::Database::OpenOptions how;
    how.access = writable ? sqlite::Database::Access::Create : sqlite::Database::Access::ReadOnly;
    how.singleThread = true;
    how.uri = true;
    how.extendedCodes = true;
    std::string name = file.string();
    if (!writable) {
        // A URI, so the path's own '?' or '#' must be escaped.
        std::string uri = "file:";
        for (unsigned char c : name) {
            if (c == '?' || c == '#' || c == '%' || c < 0x20)
                uri += fmt::format("%{:02X}", c);
            else
                uri += static_cast<char>(c);
        }
        name = uri + (mode == OpenMode::Immutable ? "?mode=ro&immutable=1" : "?mode=ro");
    }
    sqlite::Database db;
    Status ran = db.open(name, how);
    auto fail = [&](OpenFailure f, std::string why, int code) {
        db.close();
        Opened out;
        out.failure = f;
        out.rc = code;
        out.why = std::move(why);
        return out;
    };
    // `ran` failed: damaged or unusable, by the code SQLite gave the failed call.
    auto failRan = [&] {
        const int code = db.errorCode();
        return fail(sqlite::isDamaged(code) ? OpenFailure::Damaged : OpenFailure::Unusable, ran.error(),
                    code);
    };
    if (!ran) return failRan();
    db.setBusyTimeout(kBusyTimeoutMs);
    if (mode == OpenMode::Exclusive || mode == OpenMode::ReadOnly)
        if (!(ran = execFirst(db, "PRAGMA locking_mode=EXCLUSIVE"))) return failRan();

    // Checks first, changes after: a file found bad is kept aside exactly as it was. Closing
    // would otherwise fold a write-ahead log into the damaged file and delete the log.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string check;
    if (!(ran = execFirst(db, "PRAGMA quick_check", &check))) return failRan();
    if (check != "ok") return fail(OpenFailure::Damaged, "integrity check: " + check, SQLITE_CORRUPT);
    std::string tables;
    if (!(ran = execFirst(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'",
                          &tables)))
        return failRan();
    if (tables != "0") {
        // A "prefs" table of another shape means the file is not ours to read.
        for (const char* sql : {kSelect, kUpsert}) {
            if (!writable && sql == kUpsert) continue;
            if (auto probe = db.prepare(sql); !probe)
                return fail(OpenFailure::Damaged, "unexpected table layout: " + probe.error(),
                            SQLITE_CORRUPT);
        }
    }
    Opened out;
    if (!writable) {
        out.db = std::move(db);
        return out;
    }

    std::string journal;
    if (!(ran = execFirst(db, "PRAGMA journal_mode=WAL", &journal))) return failRan();
    if (journal != "wal")
        return fail(OpenFailure::Unusable, "write-ahead log not available (" + journal + ")",
                    SQLITE_CANTOPEN);
    const char* syncPragma =
        sync == PrefStore::Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (!(ran = execFirst(db, syncPragma))) return failRan();
    // Overwritten values are zeroed in their page, so a moved-out secret leaves no trace there.
    if (!(ran = execFirst(db, "PRAGMA secure_delete=FAST"))) return failRan();
    if (!(ran = execFirst(db, kSchema))) return failRan();
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    out.db = std::move(db);
    return out;
}

std::string timestampNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Moves prefs.sqlite (and its -wal/-shm companions) to prefs.sqlite.corrupt-<time>[-n]. Returns the
// new main file name; fails when the main file could not be moved.
Result<fs::path> moveAside(const fs::path& file) {
    std::string base = file.string() + ".corrupt-" + timestampNow();
    fs::path target = base;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) && n < 100; ++n) target = base + "-" + std::to_string(n);
    fs::rename(file, target, ec);
    if (ec) return fail(ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file.string() + suffix;
        if (fs::exists(companion, ec)) fs::rename(companion, target.string() + suffix, ec);
    }
    return target;
}

bool walHasContent(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file.string() + "-wal", ec);
    return !ec && size > 0;
}

std::string toJson(const std::variant<std::int32_t, float, std::string>& v) {
    if (auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? fmt::format("{}", *f) : "null";
    return nlohmann::json(std::get<std::string>(v))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

/// Folds the write-ahead log into the database off the frame thread, on its own connection, when
/// the frame thread's commits report the log has grown past the threshold.
struct PrefStore::Checkpointer {
    explicit Checkpointer(fs::path f) : file(std::move(f)), worker([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_one();
        worker.join();
    }
    void request() {
        {
            std::lock_guard lock(mutex);
            wanted = true;
        }
        wake.notify_one();
    }
    void run() {
        sqlite::Database db;
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return wanted || stop; });
            if (stop) break;
            wanted = false;
            busy = true;
            lock.unlock();
            // A connection only learns that the file is in WAL mode by reading it; until then a
            // checkpoint does nothing.
            if (!db && (!db.open(file.string(), {sqlite::Database::Access::ReadWrite, true}) ||
                        !execFirst(db, "PRAGMA journal_mode")))
                db.close();
            // PASSIVE never waits for the writer; the next commit restarts the log from its start
            // once every page of it is in the database.
            if (db)
                sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            ++done;
            lock.lock();
            busy = false;
            idle.notify_all();
        }
        lock.unlock();
        if (db) {
            // The frame thread's connection closes last and does the final fold.
            sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            db.close();
        }
    }

    fs::path file;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;  // a run ended
    bool wanted = false;
    bool busy = false;  // a run is under way
    bool stop = false;
    std::atomic<int> done{0};
    std::thread worker;
};

bool PrefStore::waitCheckpointsIdle(std::chrono::milliseconds timeout) {
    if (!checkpointer_) return true;
    Checkpointer& c = *checkpointer_;
    std::unique_lock lock(c.mutex);
    return c.idle.wait_for(lock, timeout, [&] { return !c.wanted && !c.busy; });
}

std::unique_ptr<PrefStore> PrefStore::openInMemory() { return std::unique_ptr<PrefStore>(new PrefStore()); }

std::unique_ptr<PrefStore> PrefStore::open(const fs::path& dataDir, Options options) {
    auto toMemory = [&](const std::string& line) {
        Log::engine(line);
        auto store = openInMemory();
        store->options_ = options;
        return store;
    };
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        return toMemory(
            fmt::format("prefs: cannot use the data folder {} ({}); preferences are kept in memory "
                        "for this run",
                        dataDir.string(), ec.message()));

    fs::path file = dataDir / "prefs.sqlite";
    Opened opened = openFile(file, options.sync, OpenMode::Normal);
    OpenMode mode = OpenMode::Normal;
    if (opened.failure == OpenFailure::Unusable && !sqlite::isBusy(opened.rc) &&
        fs::is_regular_file(file, ec)) {
        // The file is there but its log cannot be made (full disk, read-only file or folder):
        // read what it holds rather than hide the player's progress.
        std::string firstWhy = opened.why;
        for (OpenMode fallback : {OpenMode::Exclusive, OpenMode::ReadOnly, OpenMode::Immutable}) {
            // Without locks, a log could be missed: only a file with no log is read that way.
            if (fallback == OpenMode::Immutable && walHasContent(file)) continue;
            Opened again = openFile(file, options.sync, fallback);
            if (again.failure == OpenFailure::Unusable) continue;
            opened = std::move(again);
            mode = fallback;
            break;
        }
        if (opened.failure == OpenFailure::None && mode != OpenMode::Exclusive)
            Log::engine(
                fmt::format("prefs: {} can only be read ({}); stored progress is shown, but progress "
                            "made now is not being saved until it can be written",
                            file.string(), firstWhy));
        else if (opened.failure == OpenFailure::None)
            Log::engine(
                fmt::format("prefs: {} is open without its shared index ({}); no other process can "
                            "use it this run",
                            file.string(), firstWhy));
    }
    if (opened.failure == OpenFailure::Damaged) {
        auto movedTo = moveAside(file);
        if (!movedTo)
            return toMemory(
                fmt::format("prefs: {} is damaged ({}) and could not be moved aside ({}); preferences "
                            "are kept in memory for this run",
                            file.string(), opened.why, movedTo.error()));
        const fs::path& aside = *movedTo;
        Opened fresh = openFile(file, options.sync, OpenMode::Normal);
        if (!fresh.db)
            return toMemory(
                fmt::format("prefs: {} is damaged ({}); kept it as {}, but a new file cannot be "
                            "created ({}); preferences are kept in memory for this run",
                            file.string(), opened.why, aside.filename().string(), fresh.why));
        Log::engine(fmt::format("prefs: {} is damaged ({}); kept it as {} and started with empty preferences",
                                file.string(), opened.why, aside.filename().string()));
        opened = std::move(fresh);
        mode = OpenMode::Normal;
    } else if (opened.failure == OpenFailure::Unusable) {
        return toMemory(fmt::format("prefs: cannot open {} ({}); preferences are kept in memory for this run",
                                    file.string(), opened.why));
    }

    std::unique_ptr<PrefStore> store(new PrefStore());
    store->options_ = options;
    store->storage_ = Storage::File;
    store->file_ = file;
    store->load(opened.db);
    if (mode == OpenMode::ReadOnly || mode == OpenMode::Immutable) {
        opened.db.close();
        store->readOnly_ = true;
        store->failing_ = true;  // the line above said so; the next success says it again
        return store;
    }
    if (auto prepared = store->prepare(std::move(opened.db)); !prepared) {
        store->readOnly_ = true;
        store->failing_ = true;
        Log::engine(
            fmt::format("prefs: cannot prepare {} ({}); stored progress is shown, but progress made "
                        "now is not being saved",
                        file.string(), prepared.error()));
        return store;
    }
    store->exclusive_ = mode == OpenMode::Exclusive;
    if (!store->exclusive_) store->checkpointer_ = std::make_unique<Checkpointer>(file);
    return store;
}

void PrefStore::load(sqlite::Database& db) {
    auto st = db.prepare(kSelectAll);
    if (!st) return;  // no table yet
    using sqlite::Type;
    while (st->step().valueOr(false)) {
        if (st->isNull(0) || st->isNull(1)) continue;
        std::string key = st->text(0);
        std::string_view kind = st->textView(1);
        Type type = st->type(2);
        std::optional<Value> v;
        if (kind == "int" && type == Type::Integer) {
            std::int64_t x = st->int64(2);
            if (x >= INT32_MIN && x <= INT32_MAX) v = static_cast<std::int32_t>(x);
        } else if (kind == "float" && (type == Type::Float || type == Type::Integer)) {
            v = static_cast<float>(st->real(2));
        } else if (kind == "float" && type == Type::Text && st->textView(2) == "nan") {
            v = std::numeric_limits<float>::quiet_NaN();
        } else if (kind == "string" && type == Type::Text) {
            v = st->text(2);
        }
        // Any other combination is not a value this store wrote: read as absent.
        if (v) values_.insert_or_assign(std::move(key), Entry{std::move(*v), false, false});
    }
    for (auto& [key, e] : values_)
        e.telemetry = std::find(telemetryKeys_.begin(), telemetryKeys_.end(), key) != telemetryKeys_.end();
}

Status PrefStore::prepare(sqlite::Database db) {
    // Kept for the connection's life: every commit runs it.
    auto upsert = db.prepare(kUpsert, sqlite::Database::Keep::Persistent);
    if (!upsert) return fail(upsert.error());
    // Checkpoints are the checkpoint thread's job; the hook tells it when.
    sqlite3_wal_autocheckpoint(db.handle(), 0);
    sqlite3_wal_hook(db.handle(), &PrefStore::onWalCommit, this);
    upsert_ = std::move(*upsert);
    db_ = std::move(db);
    return {};
}

int PrefStore::onWalCommit(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<PrefStore*>(self);
    store->logPages_ = pages;
    if (store->checkpointer_ && pages >= store->options_.checkpointPages) store->checkpointer_->request();
    return SQLITE_OK;
}

PrefStore::~PrefStore() {
    flush();
    if (dirtyProgress_ + dirtyTelemetry_ > 0 && storage_ == Storage::File)
        Log::engine(fmt::format("prefs: {} value(s) set this run could not be saved",
                                dirtyProgress_ + dirtyTelemetry_));
    checkpointer_.reset();
    closeDb();
}

void PrefStore::closeDb() {
    upsert_ = {};
    db_.close();
}

void PrefStore::setTelemetryKeys(std::vector<std::string> keys) {
    telemetryKeys_ = std::move(keys);
    for (auto& [key, e] : values_) {
        bool t = std::find(telemetryKeys_.begin(), telemetryKeys_.end(), key) != telemetryKeys_.end();
        if (e.dirty && t != e.telemetry) {
            (e.telemetry ? dirtyTelemetry_ : dirtyProgress_)--;
            (t ? dirtyTelemetry_ : dirtyProgress_)++;
        }
        e.telemetry = t;
    }
}

namespace {
bool sameValue(const std::variant<std::int32_t, float, std::string>& a,
               const std::variant<std::int32_t, float, std::string>& b) {
    if (a.index() != b.index()) return false;
    if (auto* f = std::get_if<float>(&a)) {
        // Bit for bit: 0.0 and -0.0 differ, and a NaN equals a NaN.
        float g = std::get<float>(b);
        return std::memcmp(f, &g, sizeof g) == 0;
    }
    return a == b;
}
}  // namespace

void PrefStore::write(std::string_view key, Value value) {
    auto it = values_.find(key);
    if (storage_ == Storage::Memory) {
        // Nowhere to save to: nothing is pending, the run's values simply live here.
        if (it == values_.end())
            it = values_.emplace(std::string(key), Entry{std::move(value), false, false}).first;
        else
            it->second.value = std::move(value);
        if (observer_) observer_(key, toJson(it->second.value), false);
        return;
    }
    if (it == values_.end()) {
        bool t = std::find(telemetryKeys_.begin(), telemetryKeys_.end(), key) != telemetryKeys_.end();
        it = values_.emplace(std::string(key), Entry{std::move(value), false, t}).first;
        it->second.dirty = true;
        ++(t ? dirtyTelemetry_ : dirtyProgress_);
    } else if (!sameValue(it->second.value, value)) {
        it->second.value = std::move(value);
        if (!it->second.dirty) {
            it->second.dirty = true;
            ++(it->second.telemetry ? dirtyTelemetry_ : dirtyProgress_);
        }
    }
    // The same value again changes nothing on disk, but it is still a write the game made.
    if (observer_) noted_.push_back({std::string(key), toJson(it->second.value), it->second.telemetry});
}

Status PrefStore::saveBatch(bool withTelemetry) {
    if (!db_ || !upsert_) return fail("no database");
    if (Status begun = db_.exec("BEGIN IMMEDIATE"); !begun) return begun;
    for (auto& [key, e] : values_) {
        if (!e.dirty || (e.telemetry && !withTelemetry)) continue;
        // The bound texts live until the reset below, so none is copied. A bind fails only for a
        // value past SQLite's size limit; the parameter then stays NULL and the step refuses the
        // row (NOT NULL), failing the batch.
        (void)upsert_.bindView(1, key);
        if (auto* i = std::get_if<std::int32_t>(&e.value)) {
            (void)upsert_.bindView(2, "int");
            (void)upsert_.bind(3, *i);
        } else if (auto* f = std::get_if<float>(&e.value)) {
            (void)upsert_.bindView(2, "float");
            // A float widens to double exactly, so it reads back bit for bit. SQLite turns a NaN
            // into NULL, so NaN (a physics blow-up, say) is written as the text "nan".
            if (std::isnan(*f))
                (void)upsert_.bindView(3, "nan");
            else
                (void)upsert_.bind(3, static_cast<double>(*f));
        } else {
            (void)upsert_.bindView(2, "string");
            (void)upsert_.bindView(3, std::get<std::string>(e.value));
        }
        auto stepped = upsert_.step();
        upsert_.reset();
        if (!stepped) {
            (void)db_.exec("ROLLBACK");
            return fail(stepped.error());
        }
    }
    if (Status committed = db_.exec("COMMIT"); !committed) {
        (void)db_.exec("ROLLBACK");
        return committed;
    }
    for (auto& [key, e] : values_)
        if (e.dirty && (!e.telemetry || withTelemetry)) e.dirty = false;
    dirtyProgress_ = 0;
    if (withTelemetry) dirtyTelemetry_ = 0;
    return {};
}

Status PrefStore::reopen() {
    std::string why;  // of the last mode tried
    for (OpenMode mode : {OpenMode::Normal, OpenMode::Exclusive}) {
        Opened o = openFile(file_, options_.sync, mode);
        if (!o.db) {
            why = o.why;
            continue;
        }
        if (auto prepared = prepare(std::move(o.db)); !prepared) {
            why = prepared.error();
            continue;
        }
        readOnly_ = false;
        exclusive_ = mode == OpenMode::Exclusive;
        if (!exclusive_) checkpointer_ = std::make_unique<Checkpointer>(file_);
        return {};
    }
    return fail(why);
}

bool PrefStore::commit(double now, bool force) {
    lastNow_ = now;
    const bool telemetryDue = force || now - lastTelemetrySave_ >= options_.telemetryPeriod;
    const bool wantTelemetry = dirtyTelemetry_ > 0 && telemetryDue;
    bool savedProgress = dirtyProgress_ == 0;
    bool savedTelemetry = false;
    if (storage_ == Storage::File && (dirtyProgress_ > 0 || wantTelemetry)) {
        // After a failure, try again only now and then (each try costs system calls), or when asked.
        if (!failing_ || force || now - lastAttempt_ >= options_.retryPeriod) {
            lastAttempt_ = now;
            Status saved = db_ || !readOnly_ ? Status{} : reopen();
            if (saved) saved = saveBatch(wantTelemetry);
            if (saved) {
                savedProgress = true;
                savedTelemetry = wantTelemetry;
                if (wantTelemetry) lastTelemetrySave_ = now;
                if (failing_ && dirtyProgress_ == 0) {
                    failing_ = false;
                    Log::engine("prefs: saving works again; every value set this run is saved");
                }
            } else {
                reportFailure("save", saved.error());
                // A full disk may be full of log: once the log is folded into the database, the
                // next commit starts it again from its beginning and needs no new room.
                if (checkpointer_) checkpointer_->request();
            }
        }
    } else if (storage_ == Storage::Memory) {
        // Nothing to save to: the run's values live here, as documented.
        savedProgress = false;
    }
    if (observer_ && !noted_.empty()) {
        // Move out first: an observer may set values of its own.
        auto noted = std::move(noted_);
        noted_.clear();
        for (auto& n : noted) observer_(n.key, n.json, n.telemetry ? savedTelemetry : savedProgress);
    }
    return dirtyProgress_ == 0 && storage_ == Storage::File;
}

void PrefStore::reportFailure(std::string_view what, std::string_view why) {
    if (failing_) return;
    failing_ = true;
    Log::engine(
        fmt::format("prefs: could not {} in {} ({}); progress made now is not being saved; values set now "
                    "are kept for this run and saved once writing works again",
                    what, file_.empty() ? std::string("memory") : file_.string(), why));
}

std::optional<PrefStore::Kind> PrefStore::kindOf(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (std::holds_alternative<std::int32_t>(it->second.value)) return Kind::Int;
    if (std::holds_alternative<float>(it->second.value)) return Kind::Float;
    return Kind::String;
}

std::int32_t PrefStore::getInt(std::string_view key, std::int32_t def) const {
    auto it = values_.find(key);
    auto* i = it != values_.end() ? std::get_if<std::int32_t>(&it->second.value) : nullptr;
    return i ? *i : def;
}

float PrefStore::getFloat(std::string_view key, float def) const {
    auto it = values_.find(key);
    auto* f = it != values_.end() ? std::get_if<float>(&it->second.value) : nullptr;
    return f ? *f : def;
}

std::string PrefStore::getString(std::string_view key, std::string_view def) const {
    auto it = values_.find(key);
    auto* s = it != values_.end() ? std::get_if<std::string>(&it->second.value) : nullptr;
    return s ? *s : std::string(def);
}

void PrefStore::setInt(std::string_view key, std::int32_t value) { write(key, value); }
void PrefStore::setFloat(std::string_view key, float value) { write(key, value); }
void PrefStore::setString(std::string_view key, std::string_view value) { write(key, std::string(value)); }

void PrefStore::dropHistory() {
    flush();
    if (!db_ || storage_ != Storage::File) return;
    int rc = sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) reportFailure("checkpoint", describe(db_.handle(), rc));
}

}  // namespace engine
