#include "engine/platform/pref_store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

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
constexpr const char* kUpsert =
    "INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value";

// A writer that finds the file locked by a second instance waits this long before giving up.
constexpr int kBusyTimeoutMs = 1000;

enum class OpenFailure { None, Damaged, Unusable };

struct Opened {
    sqlite3* db = nullptr;
    OpenFailure failure = OpenFailure::None;
    std::string why;
};

bool isDamageCode(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Runs one statement that may return rows; the first column of the first row goes to `first`.
int execFirst(sqlite3* db, const char* sql, std::string* first = nullptr) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    bool gotFirst = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (first && !gotFirst) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            *first = t ? reinterpret_cast<const char*>(t) : "";
            gotFirst = true;
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string describe(sqlite3* db, int rc) {
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg && *msg ? std::string(msg) : std::string(sqlite3_errstr(rc));
}

// Opens the file and checks it is a sound preference database. On failure the handle is closed
// and the failure says whether the file itself is bad (Damaged) or could not be used (Unusable).
Opened openFile(const fs::path& file, PrefStore::Sync sync) {
    Opened out;
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    auto fail = [&](OpenFailure f, std::string why) {
        sqlite3_close_v2(db);
        out.db = nullptr;
        out.failure = f;
        out.why = std::move(why);
        return out;
    };
    auto failRc = [&](int code) {
        return fail(isDamageCode(code) ? OpenFailure::Damaged : OpenFailure::Unusable, describe(db, code));
    };
    if (rc != SQLITE_OK) return failRc(rc);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // Checks first, changes after: a file found bad is kept aside exactly as it was. Closing
    // would otherwise fold a write-ahead log into the damaged file and delete the log.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string check;
    if ((rc = execFirst(db, "PRAGMA quick_check", &check)) != SQLITE_OK) return failRc(rc);
    if (check != "ok") return fail(OpenFailure::Damaged, "integrity check: " + check);
    std::string tables;
    if ((rc = execFirst(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'",
                        &tables)) != SQLITE_OK)
        return failRc(rc);
    if (tables != "0") {
        // A "prefs" table of another shape means the file is not ours to read.
        for (const char* sql : {kSelect, kUpsert}) {
            sqlite3_stmt* probe = nullptr;
            rc = sqlite3_prepare_v2(db, sql, -1, &probe, nullptr);
            sqlite3_finalize(probe);
            if (rc != SQLITE_OK)
                return fail(OpenFailure::Damaged, "unexpected table layout: " + describe(db, rc));
        }
    }

    std::string mode;
    if ((rc = execFirst(db, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return failRc(rc);
    if (mode != "wal") return fail(OpenFailure::Unusable, "write-ahead log not available (" + mode + ")");
    const char* syncPragma =
        sync == PrefStore::Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if ((rc = execFirst(db, syncPragma)) != SQLITE_OK) return failRc(rc);
    // Overwritten values are zeroed in their page, so a moved-out secret leaves no trace there.
    if ((rc = execFirst(db, "PRAGMA secure_delete=FAST")) != SQLITE_OK) return failRc(rc);
    if ((rc = execFirst(db, kSchema)) != SQLITE_OK) return failRc(rc);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    out.db = db;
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
// new main file name, or empty with `why` set when the main file could not be moved.
fs::path moveAside(const fs::path& file, std::string& why) {
    std::string base = file.string() + ".corrupt-" + timestampNow();
    fs::path target = base;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) && n < 100; ++n) target = base + "-" + std::to_string(n);
    fs::rename(file, target, ec);
    if (ec) {
        why = ec.message();
        return {};
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file.string() + suffix;
        if (fs::exists(companion, ec)) fs::rename(companion, target.string() + suffix, ec);
    }
    return target;
}

std::string toJson(const std::variant<std::int32_t, float, std::string>& v) {
    if (auto* i = std::get_if<std::int32_t>(&v)) return std::to_string(*i);
    if (auto* f = std::get_if<float>(&v)) return std::isfinite(*f) ? fmt::format("{}", *f) : "null";
    return nlohmann::json(std::get<std::string>(v))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::unique_ptr<PrefStore> PrefStore::openInMemory() {
    std::unique_ptr<PrefStore> store(new PrefStore());
    sqlite3* db = nullptr;
    std::string why;
    int rc = sqlite3_open_v2(":memory:", &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK || execFirst(db, kSchema) != SQLITE_OK || !store->attach(db, why)) {
        // Out of memory: the store still works, holding every value in its unsaved map.
        sqlite3_close_v2(db);
        Log::engine("prefs: no in-memory database; values are held without SQLite for this run");
    }
    return store;
}

std::unique_ptr<PrefStore> PrefStore::open(const fs::path& dataDir, Options options) {
    auto toMemory = [](const std::string& line) {
        Log::engine(line);
        return openInMemory();
    };
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        return toMemory(
            fmt::format("prefs: cannot use the data folder {} ({}); preferences are kept in memory "
                        "for this run",
                        dataDir.string(), ec.message()));

    fs::path file = dataDir / "prefs.sqlite";
    Opened opened = openFile(file, options.sync);
    if (opened.failure == OpenFailure::Damaged) {
        std::string moveWhy;
        fs::path aside = moveAside(file, moveWhy);
        if (aside.empty())
            return toMemory(
                fmt::format("prefs: {} is damaged ({}) and could not be moved aside ({}); preferences "
                            "are kept in memory for this run",
                            file.string(), opened.why, moveWhy));
        Opened fresh = openFile(file, options.sync);
        if (!fresh.db)
            return toMemory(
                fmt::format("prefs: {} is damaged ({}); kept it as {}, but a new file cannot be "
                            "created ({}); preferences are kept in memory for this run",
                            file.string(), opened.why, aside.filename().string(), fresh.why));
        Log::engine(fmt::format("prefs: {} is damaged ({}); kept it as {} and started with empty preferences",
                                file.string(), opened.why, aside.filename().string()));
        opened = fresh;
    } else if (opened.failure == OpenFailure::Unusable) {
        return toMemory(fmt::format("prefs: cannot open {} ({}); preferences are kept in memory for this run",
                                    file.string(), opened.why));
    }

    std::unique_ptr<PrefStore> store(new PrefStore());
    std::string why;
    if (!store->attach(opened.db, why)) {
        sqlite3_close_v2(opened.db);
        return toMemory(
            fmt::format("prefs: cannot prepare {} ({}); preferences are kept in memory for this run",
                        file.string(), why));
    }
    store->storage_ = Storage::File;
    store->file_ = file;
    return store;
}

bool PrefStore::attach(sqlite3* db, std::string& why) {
    int rc = sqlite3_prepare_v3(db, kSelect, -1, SQLITE_PREPARE_PERSISTENT, &select_, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v3(db, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr);
    if (rc != SQLITE_OK) {
        why = describe(db, rc);
        sqlite3_finalize(select_);
        sqlite3_finalize(upsert_);
        select_ = upsert_ = nullptr;
        return false;
    }
    db_ = db;
    return true;
}

PrefStore::~PrefStore() {
    if (!unsaved_.empty() && db_) {
        // Last chance for values held after failed saves (the disk may have room again).
        std::string why;
        for (auto it = unsaved_.begin(); it != unsaved_.end();)
            it = save(it->first, it->second, why) ? unsaved_.erase(it) : std::next(it);
        if (!unsaved_.empty())
            Log::engine(
                fmt::format("prefs: {} value(s) set this run could not be saved ({})", unsaved_.size(), why));
    }
    closeDb();
}

void PrefStore::closeDb() {
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    select_ = upsert_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::optional<PrefStore::Value> PrefStore::read(std::string_view key) const {
    if (auto it = unsaved_.find(key); it != unsaved_.end()) return it->second;
    if (!select_) return std::nullopt;
    sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::optional<Value> out;
    int rc = sqlite3_step(select_);
    if (rc == SQLITE_ROW) {
        std::string_view kind(reinterpret_cast<const char*>(sqlite3_column_text(select_, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
        int type = sqlite3_column_type(select_, 1);
        if (kind == "int" && type == SQLITE_INTEGER) {
            sqlite3_int64 v = sqlite3_column_int64(select_, 1);
            if (v >= INT32_MIN && v <= INT32_MAX) out = static_cast<std::int32_t>(v);
        } else if (kind == "float" && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
            out = static_cast<float>(sqlite3_column_double(select_, 1));
        } else if (kind == "float" && type == SQLITE_TEXT &&
                   std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(select_, 1))) ==
                       "nan") {
            out = std::numeric_limits<float>::quiet_NaN();
        } else if (kind == "string" && type == SQLITE_TEXT) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(select_, 1));
            out = std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(select_, 1)));
        }
        // Any other combination is not a value this store wrote: read as absent.
    } else if (rc != SQLITE_DONE) {
        reportFailure("read", key, describe(db_, rc));
    }
    sqlite3_reset(select_);
    sqlite3_clear_bindings(select_);
    return out;
}

bool PrefStore::save(std::string_view key, const Value& value, std::string& why) {
    if (!upsert_) {
        why = "no database";
        return false;
    }
    sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (auto* i = std::get_if<std::int32_t>(&value)) {
        sqlite3_bind_text(upsert_, 2, "int", 3, SQLITE_STATIC);
        sqlite3_bind_int(upsert_, 3, *i);
    } else if (auto* f = std::get_if<float>(&value)) {
        sqlite3_bind_text(upsert_, 2, "float", 5, SQLITE_STATIC);
        // A float widens to double exactly, so it reads back bit for bit. SQLite turns a NaN into
        // NULL, so NaN (a physics blow-up, say) is written as the text "nan".
        if (std::isnan(*f))
            sqlite3_bind_text(upsert_, 3, "nan", 3, SQLITE_STATIC);
        else
            sqlite3_bind_double(upsert_, 3, static_cast<double>(*f));
    } else {
        const std::string& s = std::get<std::string>(value);
        sqlite3_bind_text(upsert_, 2, "string", 6, SQLITE_STATIC);
        sqlite3_bind_text(upsert_, 3, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
    int rc = sqlite3_step(upsert_);
    if (rc != SQLITE_DONE) why = describe(db_, rc);
    sqlite3_reset(upsert_);
    sqlite3_clear_bindings(upsert_);
    return rc == SQLITE_DONE;
}

void PrefStore::write(std::string_view key, Value value) {
    std::string why;
    if (save(key, value, why)) {
        if (auto it = unsaved_.find(key); it != unsaved_.end()) unsaved_.erase(it);
        // Saving works (again): write out what earlier failures held back.
        for (auto it = unsaved_.begin(); it != unsaved_.end();) {
            if (!save(it->first, it->second, why)) break;
            it = unsaved_.erase(it);
        }
        if (failing_ && unsaved_.empty()) {
            failing_ = false;
            Log::engine("prefs: saving works again; every value set this run is saved");
        }
    } else {
        // Keep the value for reads so the game sees what it wrote; never lose it silently.
        unsaved_.insert_or_assign(std::string(key), value);
        reportFailure("save", key, why);
    }
    if (observer_) observer_(key, toJson(value));
}

void PrefStore::reportFailure(std::string_view what, std::string_view key, std::string_view why) const {
    if (failing_) return;
    failing_ = true;
    std::string subject = key.empty() ? std::string(what) : fmt::format("{} \"{}\"", what, key);
    Log::engine(
        fmt::format("prefs: could not {} in {} ({}); values set now are kept for this run and saved "
                    "once writing works again",
                    subject, file_.empty() ? std::string("memory") : file_.string(), why));
}

std::int32_t PrefStore::getInt(std::string_view key, std::int32_t def) const {
    auto v = read(key);
    auto* i = v ? std::get_if<std::int32_t>(&*v) : nullptr;
    return i ? *i : def;
}

float PrefStore::getFloat(std::string_view key, float def) const {
    auto v = read(key);
    auto* f = v ? std::get_if<float>(&*v) : nullptr;
    return f ? *f : def;
}

std::string PrefStore::getString(std::string_view key, std::string_view def) const {
    auto v = read(key);
    auto* s = v ? std::get_if<std::string>(&*v) : nullptr;
    return s ? *s : std::string(def);
}

std::optional<PrefStore::Kind> PrefStore::kindOf(std::string_view key) const {
    auto v = read(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<std::int32_t>(*v)) return Kind::Int;
    if (std::holds_alternative<float>(*v)) return Kind::Float;
    return Kind::String;
}

void PrefStore::setInt(std::string_view key, std::int32_t value) { write(key, value); }
void PrefStore::setFloat(std::string_view key, float value) { write(key, value); }
void PrefStore::setString(std::string_view key, std::string_view value) { write(key, std::string(value)); }

void PrefStore::dropHistory() {
    if (!db_ || storage_ != Storage::File) return;
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK) reportFailure("checkpoint", "", describe(db_, rc));
}

}  // namespace engine
