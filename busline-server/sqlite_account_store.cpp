#include "sqlite_account_store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "account_names.hpp"
#include "account_schema.hpp"
#include "engine/platform/sqlite_db.hpp"
#include "server_log.hpp"

namespace busline::reward {

using engine::sqlite::Database;
using engine::sqlite::Statement;

namespace {

// Schema version 3. Version 0 is the first release's schema (no user_version set): its accounts
// table reused the id of a deleted last row, so the migration rebuilds it with AUTOINCREMENT.
// Version 3 adds the devices table.
constexpr int kSchemaVersion = 3;

// The first release's accounts columns, copied as they are; the new ones take their defaults
// (an empty token key keeps that release's tokens valid for their own accounts). Built beside
// the old table and renamed over it, so the other tables' references keep naming "accounts".
constexpr const char* kCopyAccounts = R"sql(
INSERT INTO accounts_v2 (id, username, password_hash, score, wallet, memo, last_claimed, created_at)
  SELECT id, username, password_hash, score, wallet, memo, last_claimed, created_at FROM accounts;
DROP TABLE accounts;
ALTER TABLE accounts_v2 RENAME TO accounts;
)sql";

// The store's failures are StorageErrors: "sqlite: <what failed>: <SQLite's message>".
[[noreturn]] void fail(std::string_view what, const std::string& why) {
    throw StorageError(fmt::format("sqlite: {}: {}", what, why));
}

void exec(Database& db, const char* sql) {
    if (auto done = db.exec(sql); !done) fail(sql, done.error());
}

// Values are always bound, never spliced into the SQL text: prepare() the text, then bind_all() the
// values to ?1, ?2... in order.
Statement prepare(Database& db, std::string_view sql) {
    auto st = db.prepare(sql);
    if (!st) fail("prepare", st.error());
    return std::move(*st);
}

// (Not named bind: with std::string_view arguments, lookup would also find std::bind.)
template <class... V>
void bind_all(Statement& st, const V&... values) {
    if (auto bound = st.bindAll(values...); !bound) fail("bind", bound.error());
}

// True while a row is available; throws on any error except a constraint, reported by `constraint`.
bool step(Statement& st, bool* constraint = nullptr) {
    auto row = st.step();
    if (row) return *row;
    if (constraint != nullptr && engine::sqlite::isConstraint(st.errorCode())) {
        *constraint = true;
        return false;
    }
    fail("step", row.error());
}

std::optional<Account> read_account(Statement& st) {
    if (!step(st)) return std::nullopt;
    Account a;
    a.id = st.int64(0);
    a.username = st.text(1);
    a.password_hash = st.text(2);
    a.score = static_cast<std::int32_t>(st.int64(3));
    a.wallet = st.text(4);
    a.memo = st.text(5);
    a.last_claimed = st.int64(6);
    a.token_key = st.text(7);
    return a;
}

const char* method_name(ClaimMethod m) { return m == ClaimMethod::Paypal ? "paypal" : "coin"; }

// The first release stored names as typed; names are now looked up in NFC, so a name stored in
// another form is renamed to its NFC form, or its player could no longer sign in. A name whose
// NFC form another account already has, or that does not normalise (hidden characters), stays as
// it was: its token still opens it.
void normalise_old_names(Database& db) {
    std::vector<std::pair<std::int64_t, std::string>> renames;
    {
        Statement all = prepare(db, "SELECT id, username FROM accounts");
        while (step(all)) {
            const std::string name = all.text(1);
            const auto normal = normalise_username(name, 4 * name.size() + 64);
            if (const auto* text = std::get_if<std::string>(&normal); text && *text != name)
                renames.emplace_back(all.int64(0), *text);
        }
    }
    for (const auto& [id, name] : renames) {
        Statement rename = prepare(db, "UPDATE accounts SET username = ?1 WHERE id = ?2");
        bind_all(rename, name, id);
        bool taken = false;
        step(rename, &taken);
    }
}

// Brings the file to kSchemaVersion in one transaction: a crash half-way leaves the old schema.
// Foreign keys are off on this connection until the schema is in place (the rebuild drops the
// table they point at), so the rebuild cannot cascade or fail on them.
void migrate(Database& db) {
    exec(db, "BEGIN IMMEDIATE");
    try {
        // Statements are finished before the schema changes: an open one locks the tables it read.
        const std::int64_t found = [&] {
            Statement version = prepare(db, "PRAGMA user_version");
            step(version);
            return version.int64(0);
        }();
        if (found > kSchemaVersion) {
            throw StorageError(fmt::format("the database has schema version {}, newer than this server ({})",
                                           found, kSchemaVersion));
        }
        if (found < kSchemaVersion) {
            if (found < 2) {
                const bool old = [&] {
                    Statement has_accounts =
                        prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'accounts'");
                    return step(has_accounts);
                }();
                exec(db, accounts_table_sql(SqlDialect::Sqlite, old ? "accounts_v2" : "accounts").c_str());
                if (old) {
                    exec(db, kCopyAccounts);
                    normalise_old_names(db);
                }
            }
            exec(db, other_tables_sql(SqlDialect::Sqlite).c_str());
            exec(db, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
        }
        exec(db, "COMMIT");
    } catch (...) {
        (void)db.exec("ROLLBACK");
        throw;
    }
}

}  // namespace

// One connection and the statements prepared on it, each prepared once (on first use) and then
// reset and rebound on every later use: preparing is most of a simple read's cost.
struct SqliteAccountStore::Connection {
    Database db;
    std::unordered_map<std::string_view, Statement> statements;  // keyed by the SQL literal
    std::vector<Statement*> in_use;

    // Ready to bind; reset again when the lease ends, so no read stays open (an open read pins
    // the write-ahead log and keeps checkpoints from emptying it).
    Statement& statement(std::string_view sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) {
            auto st = db.prepare(sql, Database::Keep::Persistent);
            if (!st) fail("prepare", st.error());
            it = statements.emplace(sql, std::move(*st)).first;
        }
        it->second.reset();
        in_use.push_back(&it->second);
        return it->second;
    }
    void run(std::string_view sql) {
        Statement& st = statement(sql);
        step(st);
        st.reset();
    }
    void reset_all() {
        for (Statement* st : in_use) st->reset();
        in_use.clear();
    }
};

class SqliteAccountStore::Lease {
  public:
    explicit Lease(SqliteAccountStore& store) : store_(store), conn_(store.acquire()) {}
    ~Lease() {
        conn_->reset_all();
        store_.release(conn_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& get() const { return *conn_; }
    Statement& statement(std::string_view sql) const { return conn_->statement(sql); }
    Database& db() const { return conn_->db; }

  private:
    SqliteAccountStore& store_;
    Connection* conn_;
};

namespace {

// BEGIN IMMEDIATE takes the write lock up front, so the read-check-write inside cannot interleave
// with another writer; rolled back unless commit() ran. Writers of this process first queue on
// `writers`: SQLite's busy handler polls with sleeps of up to 100 ms, a mutex hands over at once.
// The busy timeout still covers writers in other processes.
template <class Conn>
class WriteTransaction {
  public:
    WriteTransaction(Conn& conn, std::mutex& writers) : lock_(writers), conn_(conn) {
        conn_.run("BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!done_) {
            conn_.reset_all();
            (void)conn_.db.exec("ROLLBACK");
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        conn_.reset_all();
        conn_.run("COMMIT");
        done_ = true;
    }

  private:
    std::lock_guard<std::mutex> lock_;
    Conn& conn_;
    bool done_ = false;
};

// SQLite's allocator counts every allocation under a global mutex unless told not to; the
// counts are never read here. Only takes effect before SQLite starts, which in the server is
// the first store opened.
void configure_sqlite() {
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

// After every commit SQLite reports the log's length in pages; past the threshold the
// checkpointer is woken (it runs on its own connection, so no request waits for it).
int SqliteAccountStore::wal_hook(void* self, sqlite3*, const char*, int pages) {
    auto* store = static_cast<SqliteAccountStore*>(self);
    if (pages >= store->wal_.checkpoint_pages) {
        {
            std::lock_guard lock(store->checkpoint_mutex_);
            store->checkpoint_due_ = true;
        }
        store->checkpoint_wake_.notify_one();
    }
    return SQLITE_OK;
}

// A connection that cannot be set up closes every one opened before it (they are members).
SqliteAccountStore::SqliteAccountStore(const std::filesystem::path& file, int connections, WalPolicy wal)
    : file_(file), wal_(wal) {
    configure_sqlite();
    if (connections < 1) connections = 1;
    const auto open = [&](Database& db) {
        if (auto opened = db.open(file.string(), {Database::Access::Create, true}); !opened)
            throw StorageError(fmt::format("cannot open database {}: {}", file.string(), opened.error()));
        // Writers wait for each other instead of failing with SQLITE_BUSY.
        db.setBusyTimeout(10000);
    };
    for (int i = 0; i < connections; ++i) {
        auto& conn = *all_.emplace_back(std::make_unique<Connection>());
        Database& db = conn.db;
        open(db);
        if (i == 0) {
            exec(db, "PRAGMA journal_mode = WAL");
            migrate(db);
        }
        exec(db, "PRAGMA foreign_keys = ON");
        exec(db, "PRAGMA synchronous = NORMAL");
        // After a checkpoint has emptied the log, its file is cut back to this size.
        exec(db, fmt::format("PRAGMA journal_size_limit = {}", wal_.size_limit_bytes).c_str());
        // Replaces SQLite's own passive checkpoint after 1000 pages, which never gets the log
        // back to its start while readers keep coming.
        sqlite3_wal_hook(db.handle(), &SqliteAccountStore::wal_hook, this);
        idle_.push_back(&conn);
    }
    checkpointer_db_ = std::make_unique<Database>();
    open(*checkpointer_db_);
    checkpointer_db_->setBusyTimeout(1000);
    // A connection learns the file's journal mode when it first reads it: until then it would
    // take the log for absent and checkpoint nothing.
    exec(*checkpointer_db_, "PRAGMA journal_mode = WAL");
    checkpointer_ = std::thread([this] { checkpoint_loop(); });
}

SqliteAccountStore::~SqliteAccountStore() {
    {
        std::lock_guard lock(checkpoint_mutex_);
        stopping_ = true;
    }
    checkpoint_wake_.notify_one();
    if (checkpointer_.joinable()) checkpointer_.join();
}

// Runs a TRUNCATE checkpoint on a timer and whenever the log passes its page threshold: it
// copies the log into the database, waits for the readers still on older pages (they are short),
// and empties the log file, so the log never grows past about one threshold of writes. Writers of
// this process queue on the writers' mutex meanwhile rather than in SQLite's busy loop.
void SqliteAccountStore::checkpoint_loop() {
    std::unique_lock lock(checkpoint_mutex_);
    while (!stopping_) {
        checkpoint_wake_.wait_for(lock, wal_.checkpoint_interval,
                                  [&] { return stopping_ || checkpoint_due_; });
        if (stopping_) break;
        checkpoint_due_ = false;
        lock.unlock();
        {
            std::lock_guard writers(writers_);
            int log_pages = 0, done_pages = 0;
            const int rc = sqlite3_wal_checkpoint_v2(checkpointer_db_->handle(), nullptr,
                                                     SQLITE_CHECKPOINT_TRUNCATE, &log_pages, &done_pages);
            if (rc == SQLITE_OK) {
                ++checkpoints_;
            } else if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
                log_event(LogLevel::Warning,
                          fmt::format("sqlite: checkpoint: {}", sqlite3_errmsg(checkpointer_db_->handle())));
            }
        }
        lock.lock();
    }
}

SqliteAccountStore::Connection* SqliteAccountStore::acquire() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty(); });
    Connection* conn = idle_.back();
    idle_.pop_back();
    return conn;
}

void SqliteAccountStore::release(Connection* conn) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(conn);
    }
    returned_.notify_one();
}

std::optional<std::int64_t> SqliteAccountStore::create_account(std::string_view username,
                                                               std::string_view password_hash,
                                                               std::string_view token_key,
                                                               std::int32_t initial_score, std::int64_t now) {
    Lease db(*this);
    Statement& st = db.statement(
        "INSERT INTO accounts (username, password_hash, token_key, score, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)");
    bind_all(st, username, password_hash, token_key, initial_score, now);
    bool taken = false;
    {
        std::lock_guard lock(writers_);
        step(st, &taken);
    }
    if (taken) return std::nullopt;
    return db.db().lastInsertRowid();
}

std::optional<Account> SqliteAccountStore::find_by_name(std::string_view username) {
    Lease db(*this);
    Statement& st = db.statement(
        "SELECT id, username, password_hash, score, wallet, memo, last_claimed, token_key FROM accounts"
        " WHERE username = ?1");
    bind_all(st, username);
    return read_account(st);
}

std::optional<Account> SqliteAccountStore::find_by_id(std::int64_t id) {
    Lease db(*this);
    Statement& st = db.statement(
        "SELECT id, username, password_hash, score, wallet, memo, last_claimed, token_key FROM accounts"
        " WHERE id = ?1");
    bind_all(st, id);
    return read_account(st);
}

CreditResult SqliteAccountStore::credit(std::int64_t account_id, std::int32_t point,
                                        std::int64_t proof_second, std::int64_t now,
                                        const CreditPolicy& policy) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement& select = db.statement(
        "SELECT score, credit_next_at, credit_day, credit_day_points FROM accounts WHERE id = ?1");
    bind_all(select, account_id);
    if (!step(select)) return {CreditOutcome::NoAccount, 0};
    const std::int64_t score = select.int64(0);
    const auto unchanged = [&](CreditOutcome outcome) {
        return CreditResult{outcome, static_cast<std::int32_t>(score)};
    };
    if (score + point > std::numeric_limits<std::int32_t>::max())
        return unchanged(CreditOutcome::WouldOverflow);
    Statement& seen = db.statement("SELECT 1 FROM credits WHERE account_id = ?1 AND proof_second = ?2");
    bind_all(seen, account_id, proof_second);
    if (step(seen)) return unchanged(CreditOutcome::Replayed);
    CreditPacing pacing{select.int64(1), select.int64(2), select.int64(3)};
    switch (apply_pacing(pacing, point, now, policy)) {
        case PacingVerdict::TooSoon:
            return unchanged(CreditOutcome::TooSoon);
        case PacingVerdict::DailyCapReached:
            return unchanged(CreditOutcome::DailyCapReached);
        case PacingVerdict::Allowed:
            break;
    }
    Statement& ledger = db.statement(
        "INSERT INTO credits (account_id, proof_second, point, created_at) VALUES (?1, ?2, ?3, ?4)");
    bind_all(ledger, account_id, proof_second, point, now);
    step(ledger);
    Statement& update = db.statement(
        "UPDATE accounts SET score = score + ?1, credit_next_at = ?2, credit_day = ?3,"
        " credit_day_points = ?4 WHERE id = ?5");
    bind_all(update, point, pacing.next_at, pacing.day, pacing.day_points, account_id);
    step(update);
    tx.commit();
    return {CreditOutcome::Credited, static_cast<std::int32_t>(score + point)};
}

bool SqliteAccountStore::set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) {
    Lease db(*this);
    Statement& st = db.statement("UPDATE accounts SET wallet = ?1, memo = ?2 WHERE id = ?3");
    bind_all(st, wallet, memo, account_id);
    std::lock_guard lock(writers_);
    step(st);
    return db.db().changes() == 1;
}

ClaimResult SqliteAccountStore::claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                                      std::string_view memo, std::int64_t now) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement& select = db.statement("SELECT score, wallet, memo FROM accounts WHERE id = ?1");
    bind_all(select, account_id);
    if (!step(select)) return {ClaimOutcome::NoAccount, {}};
    Claim claim;
    claim.account_id = account_id;
    claim.method = method;
    claim.amount = static_cast<std::int32_t>(select.int64(0));
    claim.wallet = wallet.empty() ? select.text(1) : std::string(wallet);
    claim.memo = wallet.empty() ? select.text(2) : std::string(memo);
    claim.created_at = now;
    if (claim.amount <= 0) return {ClaimOutcome::NothingToClaim, {}};
    if (claim.wallet.empty()) return {ClaimOutcome::NoAddress, {}};

    Statement& insert = db.statement(
        "INSERT INTO claims (account_id, method, amount, wallet, memo, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    bind_all(insert, account_id, std::string_view(method_name(method)), claim.amount, claim.wallet,
             claim.memo, now);
    step(insert);
    claim.id = db.db().lastInsertRowid();
    Statement& update = db.statement("UPDATE accounts SET score = 0, last_claimed = ?1 WHERE id = ?2");
    bind_all(update, now, account_id);
    step(update);
    tx.commit();
    return {ClaimOutcome::Recorded, std::move(claim)};
}

std::vector<Claim> SqliteAccountStore::claims_of(std::int64_t account_id) {
    Lease db(*this);
    Statement& st = db.statement(
        "SELECT id, method, amount, wallet, memo, created_at FROM claims WHERE account_id = ?1 ORDER BY id");
    bind_all(st, account_id);
    std::vector<Claim> out;
    while (step(st)) {
        Claim c;
        c.id = st.int64(0);
        c.account_id = account_id;
        c.method = st.text(1) == "paypal" ? ClaimMethod::Paypal : ClaimMethod::Coin;
        c.amount = static_cast<std::int32_t>(st.int64(2));
        c.wallet = st.text(3);
        c.memo = st.text(4);
        c.created_at = st.int64(5);
        out.push_back(std::move(c));
    }
    return out;
}

bool SqliteAccountStore::take_quota(std::string_view scope, std::string_view key, std::int64_t limit,
                                    std::int64_t window_seconds, std::int64_t now) {
    const std::int64_t window_start = now - now % std::max<std::int64_t>(1, window_seconds);
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement& select = db.statement("SELECT window_start, count FROM quotas WHERE scope = ?1 AND key = ?2");
    bind_all(select, scope, key);
    const std::int64_t used = step(select) && select.int64(0) == window_start ? select.int64(1) : 0;
    if (used >= limit) return false;
    Statement& upsert = db.statement(
        "INSERT INTO quotas (scope, key, window_start, count) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (scope, key) DO UPDATE SET window_start = ?3, count = ?4");
    bind_all(upsert, scope, key, window_start, used + 1);
    step(upsert);
    tx.commit();
    return true;
}

std::int64_t SqliteAccountStore::blocked_until(std::string_view scope, std::string_view key, std::int64_t now,
                                               const BackoffPolicy& policy) {
    Lease db(*this);
    Statement& st =
        db.statement("SELECT last_failure, blocked_until FROM throttles WHERE scope = ?1 AND key = ?2");
    bind_all(st, scope, key);
    if (!step(st) || now - st.int64(0) >= policy.forget_after_seconds) return 0;
    return st.int64(1) > now ? st.int64(1) : 0;
}

void SqliteAccountStore::record_failure(std::string_view scope, std::string_view key, std::int64_t now,
                                        const BackoffPolicy& policy) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement& select =
        db.statement("SELECT failures, last_failure FROM throttles WHERE scope = ?1 AND key = ?2");
    bind_all(select, scope, key);
    std::int64_t failures = 0;
    if (step(select) && now - select.int64(1) < policy.forget_after_seconds) failures = select.int64(0);
    ++failures;
    Statement& upsert = db.statement(
        "INSERT INTO throttles (scope, key, failures, last_failure, blocked_until)"
        " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (scope, key) DO UPDATE SET"
        " failures = ?3, last_failure = ?4, blocked_until = ?5");
    bind_all(upsert, scope, key, failures, now, now + backoff_wait(failures, policy));
    step(upsert);
    tx.commit();
}

void SqliteAccountStore::clear_failures(std::string_view scope, std::string_view key) {
    Lease db(*this);
    Statement& st = db.statement("DELETE FROM throttles WHERE scope = ?1 AND key = ?2");
    bind_all(st, scope, key);
    std::lock_guard lock(writers_);
    step(st);
}

void SqliteAccountStore::remember_device(std::int64_t account_id, std::string_view address,
                                         std::int64_t now) {
    Lease db(*this);
    Statement& st = db.statement(
        "INSERT INTO devices (account_id, address, last_seen) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (account_id, address) DO UPDATE SET last_seen = max(last_seen, ?3)");
    bind_all(st, account_id, address, now);
    std::lock_guard lock(writers_);
    bool gone = false;  // the account was deleted meanwhile: nothing to remember
    step(st, &gone);
}

bool SqliteAccountStore::known_device(std::int64_t account_id, std::string_view address, std::int64_t since) {
    Lease db(*this);
    Statement& st =
        db.statement("SELECT 1 FROM devices WHERE account_id = ?1 AND address = ?2 AND last_seen >= ?3");
    bind_all(st, account_id, address, since);
    return step(st);
}

}  // namespace busline::reward
