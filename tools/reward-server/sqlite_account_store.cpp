/*
 * Keeps accounts, credits, claims, quotas and sign-in throttles in one SQLite file behind a fixed
 * pool of connections. The constructor opens the pool and brings the schema up to date on the
 * first connection before opening the rest. Each operation leases one connection, runs statements
 * with bound values on it and hands it back when its scope ends. Writers also take `writers_`, and
 * only after the lease, so whoever holds that mutex already has its connection and cannot wait on
 * the pool. Operations that read before they write do both inside a WriteTransaction, and an early
 * return rolls it back. SQLite errors surface as StorageError.
 */
#include "sqlite_account_store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>
#include <utility>
#include <variant>

#include "account_names.hpp"

namespace busline::reward {
namespace {

// Schema version 2. Version 0 is the first release's schema (no user_version set): its accounts
// table reused the id of a deleted last row, so the migration rebuilds it with AUTOINCREMENT.
constexpr int kSchemaVersion = 2;

// {} is the table's name: "accounts", or "accounts_v2" while a migration builds it.
constexpr const char* kAccountsTable = R"sql(
CREATE TABLE {} (
  id                INTEGER PRIMARY KEY AUTOINCREMENT,
  username          TEXT    NOT NULL UNIQUE,
  password_hash     TEXT    NOT NULL,
  score             INTEGER NOT NULL DEFAULT 0 CHECK (score >= 0 AND score <= 2147483647),
  wallet            TEXT    NOT NULL DEFAULT '',
  memo              TEXT    NOT NULL DEFAULT '',
  last_claimed      INTEGER NOT NULL DEFAULT 0,
  created_at        INTEGER NOT NULL,
  token_key         TEXT    NOT NULL DEFAULT '',
  credit_next_at    INTEGER NOT NULL DEFAULT 0,
  credit_day        INTEGER NOT NULL DEFAULT 0,
  credit_day_points INTEGER NOT NULL DEFAULT 0
);
)sql";

// IF NOT EXISTS lets one script serve both a new file and one migrated from the older schema. A
// table that is already there is left untouched, so changing a column here does not change it in
// existing databases; that needs a migration step of its own.
constexpr const char* kOtherTables = R"sql(
-- One row per accepted "/rewardPoint"; the key makes a replayed proof a no-op.
CREATE TABLE IF NOT EXISTS credits (
  account_id   INTEGER NOT NULL REFERENCES accounts(id),
  proof_second INTEGER NOT NULL,
  point        INTEGER NOT NULL CHECK (point > 0),
  created_at   INTEGER NOT NULL,
  PRIMARY KEY (account_id, proof_second)
);
-- Balances moved out for payment; paid_at stays NULL until the studio has paid.
CREATE TABLE IF NOT EXISTS claims (
  id         INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  method     TEXT    NOT NULL CHECK (method IN ('coin', 'paypal')),
  amount     INTEGER NOT NULL CHECK (amount > 0),
  wallet     TEXT    NOT NULL,
  memo       TEXT    NOT NULL,
  created_at INTEGER NOT NULL,
  paid_at    INTEGER
);
CREATE INDEX IF NOT EXISTS claims_by_account ON claims(account_id);
-- Events counted per fixed window (new accounts per address per hour).
CREATE TABLE IF NOT EXISTS quotas (
  scope        TEXT    NOT NULL,
  key          TEXT    NOT NULL,
  window_start INTEGER NOT NULL,
  count        INTEGER NOT NULL,
  PRIMARY KEY (scope, key)
);
-- Failed sign-ins per account name and per address.
CREATE TABLE IF NOT EXISTS throttles (
  scope         TEXT    NOT NULL,
  key           TEXT    NOT NULL,
  failures      INTEGER NOT NULL,
  last_failure  INTEGER NOT NULL,
  blocked_until INTEGER NOT NULL,
  PRIMARY KEY (scope, key)
);
)sql";

// The first release's accounts columns, copied as they are; the new ones take their defaults
// (an empty token key keeps that release's tokens valid for their own accounts). Built beside
// the old table and renamed over it, so the other tables' references keep naming "accounts".
constexpr const char* kCopyAccounts = R"sql(
INSERT INTO accounts_v2 (id, username, password_hash, score, wallet, memo, last_claimed, created_at)
  SELECT id, username, password_hash, score, wallet, memo, last_claimed, created_at FROM accounts;
DROP TABLE accounts;
ALTER TABLE accounts_v2 RENAME TO accounts;
)sql";

// sqlite3_errmsg describes the latest call on the connection, so this must run before anything
// else uses `db`. A null handle means SQLite could not even allocate the connection.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw StorageError(fmt::format("sqlite: {}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

// Runs every statement in `sql`, separated by semicolons, and stops at the first that fails. The
// multi-statement scripts need this, because a Statement compiles only the first statement of its
// text. Nothing is bound here, so pass only SQL built from constants.
void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

// One prepared statement; values are always bound, never spliced into the SQL text.
class Statement {
  public:
    // When preparing fails, SQLite leaves `stmt_` null and the destructor does not run, so the
    // throw leaks nothing.
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            fail(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameter indexes start at 1, as in ?1, while the result columns of integer() and text()
    // start at 0. Each bind returns the statement so that calls can be chained.
    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away
    // before step().
    Statement& bind(int index, std::string_view text) {
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available; throws on any error except a constraint, reported by `constraint`.
    bool step(bool* constraint = nullptr) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The low byte holds the primary result code, also when extended codes are on: a UNIQUE
        // violation is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. Without a `constraint`
        // pointer the same violation falls through to fail() and throws.
        if (constraint != nullptr && (rc & 0xff) == SQLITE_CONSTRAINT) {
            *constraint = true;
            return false;
        }
        fail(db_, "step");
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
        // Fetch the text before asking for its byte count, so that the count belongs to the UTF-8
        // form. Taking the length from SQLite keeps embedded zero bytes, and an SQL NULL becomes
        // an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE takes the write lock up front, so the read-check-write inside cannot interleave
// with another writer; rolled back unless commit() ran. Writers of this process first queue on
// `writers`: SQLite's busy handler polls with sleeps of up to 100 ms, a mutex hands over at once.
// The busy timeout still covers writers in other processes.
class WriteTransaction {
  public:
    // The mutex is taken before BEGIN. If BEGIN throws, the destructor body does not run, so no
    // ROLLBACK is sent, but the `lock_` member still lets the mutex go.
    WriteTransaction(sqlite3* db, std::mutex& writers) : lock_(writers), db_(db) {
        exec(db_, "BEGIN IMMEDIATE");
    }
    // The rollback runs before `lock_` is destroyed, so the next writer starts only once this
    // transaction has ended. Its result is ignored because a destructor must not throw while
    // another error is on its way out.
    ~WriteTransaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    // `done_` is set only after COMMIT succeeded; if COMMIT throws, the destructor still rolls
    // back.
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

  private:
    std::lock_guard<std::mutex> lock_;
    sqlite3* db_;
    bool done_ = false;
};

// Reads columns by position, in the order of kAccountColumns; a column added or moved there must
// be added or moved here too. The cast of the score loses nothing, since the table's CHECK keeps
// it between 0 and 2147483647.
std::optional<Account> read_account(Statement& st) {
    if (!st.step()) return std::nullopt;
    Account a;
    a.id = st.integer(0);
    a.username = st.text(1);
    a.password_hash = st.text(2);
    a.score = static_cast<std::int32_t>(st.integer(3));
    a.wallet = st.text(4);
    a.memo = st.text(5);
    a.last_claimed = st.integer(6);
    a.token_key = st.text(7);
    return a;
}

constexpr const char* kAccountColumns =
    "id, username, password_hash, score, wallet, memo, last_claimed, token_key";

const char* method_name(ClaimMethod m) { return m == ClaimMethod::Paypal ? "paypal" : "coin"; }

// The first release stored names as typed; names are now looked up in NFC, so a name stored in
// another form is renamed to its NFC form, or its player could no longer sign in. A name whose
// NFC form another account already has, or that does not normalise (hidden characters), stays as
// it was: its token still opens it.
void normalise_old_names(sqlite3* db) {
    // The renames are collected first and the SELECT is finished before the first UPDATE, so the
    // loop never walks rows that it is changing.
    std::vector<std::pair<std::int64_t, std::string>> renames;
    {
        Statement all(db, "SELECT id, username FROM accounts");
        while (all.step()) {
            const std::string name = all.text(1);
            const auto normal = normalise_username(name, 4 * name.size() + 64);
            // get_if gives null when the name did not normalise, and a name already in its normal
            // form needs no update; both are skipped.
            if (const auto* text = std::get_if<std::string>(&normal); text && *text != name)
                renames.emplace_back(all.integer(0), *text);
        }
    }
    for (const auto& [id, name] : renames) {
        Statement rename(db, "UPDATE accounts SET username = ?1 WHERE id = ?2");
        rename.bind(1, name).bind(2, id);
        // Passing `taken` turns a clash with the UNIQUE username into a plain false instead of an
        // exception, which would undo the whole migration. For example, if one account has "é" as
        // one code point and another as "e" plus a combining accent, the second keeps its old
        // form. The failed UPDATE changes nothing, and the transaction goes on with the next name.
        bool taken = false;
        rename.step(&taken);
    }
}

// Brings the file to kSchemaVersion in one transaction: a crash half-way leaves the old schema.
// Foreign keys are off on this connection until the schema is in place (the rebuild drops the
// table they point at), so the rebuild cannot cascade or fail on them.
void migrate(sqlite3* db) {
    // Taking the write lock before reading the version makes a second process that starts at the
    // same time wait; it then finds the finished schema and has nothing to do. This stands outside
    // the try because a failed BEGIN leaves nothing to roll back.
    exec(db, "BEGIN IMMEDIATE");
    try {
        // Statements are finished before the schema changes: an open one locks the tables it read.
        const std::int64_t found = [&] {
            Statement version(db, "PRAGMA user_version");
            version.step();
            return version.integer(0);
        }();
        // A newer schema may hold rules this code does not know, so the start is refused and the
        // file stays as it was.
        if (found > kSchemaVersion) {
            throw StorageError(fmt::format("the database has schema version {}, newer than this server ({})",
                                           found, kSchemaVersion));
        }
        if (found < kSchemaVersion) {
            // A brand-new file also reports version 0, so the version alone cannot tell it from
            // the first release's database. Only the presence of an accounts table decides whether
            // there are rows to copy.
            const bool old = [&] {
                Statement has_accounts(
                    db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'accounts'");
                return has_accounts.step();
            }();
            exec(db, fmt::format(fmt::runtime(kAccountsTable), old ? "accounts_v2" : "accounts").c_str());
            if (old) {
                exec(db, kCopyAccounts);
                normalise_old_names(db);
            }
            exec(db, kOtherTables);
            exec(db, fmt::format("PRAGMA user_version = {}", kSchemaVersion).c_str());
        }
        exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

// Holds one pooled connection for the length of a scope. Declare it before the statements and the
// transaction: locals are destroyed in reverse order, so statements are finalised and the
// transaction is ended before another thread can get the connection. Take only one per operation,
// since with a pool of one a second lease on the same thread would wait for ever.
class SqliteAccountStore::Lease {
  public:
    explicit Lease(SqliteAccountStore& store) : store_(store), db_(store.acquire()) {}
    ~Lease() { store_.release(db_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    sqlite3* get() const { return db_; }

  private:
    SqliteAccountStore& store_;
    sqlite3* db_;
};

SqliteAccountStore::SqliteAccountStore(const std::filesystem::path& file, int connections) : file_(file) {
    // With no connections at all, acquire() would wait for ever.
    if (connections < 1) connections = 1;
    try {
        for (int i = 0; i < connections; ++i) {
            sqlite3* db = nullptr;
            // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking per connection. This relies on
            // the pool never handing one connection to two threads at once.
            const int rc = sqlite3_open_v2(
                file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
                // A failed open usually still returns a handle, which holds the message and must
                // be closed. It is not in `all_` yet, so the catch block below would miss it.
                sqlite3_close(db);
                throw StorageError(fmt::format("cannot open database {}: {}", file.string(), message));
            }
            all_.push_back(db);
            // Writers wait for each other instead of failing with SQLITE_BUSY.
            sqlite3_busy_timeout(db, 10000);
            // WAL mode is stored in the file and the schema is shared, so the first connection
            // sets up both for the others. In WAL mode readers go on working while a writer
            // commits, which is why the lookups do not take `writers_`.
            if (i == 0) {
                exec(db, "PRAGMA journal_mode = WAL");
                migrate(db);
            }
            // These two settings belong to the connection, not the file, so each one needs them.
            // Foreign keys must come after migrate(), and outside a transaction, where SQLite
            // would ignore the change.
            exec(db, "PRAGMA foreign_keys = ON");
            exec(db, "PRAGMA synchronous = NORMAL");
            idle_.push_back(db);
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so the connections opened so
        // far are closed here.
        for (sqlite3* db : all_) sqlite3_close(db);
        throw;
    }
}

// Every lease must have ended by now: a connection still in use would be closed under its user.
SqliteAccountStore::~SqliteAccountStore() {
    for (sqlite3* db : all_) sqlite3_close(db);
}

// Blocks without a time limit until a connection is idle, so more callers than connections queue
// here. The one returned last is handed out first.
sqlite3* SqliteAccountStore::acquire() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty(); });
    sqlite3* db = idle_.back();
    idle_.pop_back();
    return db;
}

void SqliteAccountStore::release(sqlite3* db) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(db);
    }
    // Notified after the mutex is released, so the woken thread does not run straight into a held
    // lock.
    returned_.notify_one();
}

// Returns the new id, or nullopt when the insert breaks a constraint, as a username that exists
// does. There is no lookup beforehand: the UNIQUE column decides, so two sign-ups for one name
// cannot both succeed.
std::optional<std::int64_t> SqliteAccountStore::create_account(std::string_view username,
                                                               std::string_view password_hash,
                                                               std::string_view token_key,
                                                               std::int32_t initial_score, std::int64_t now) {
    Lease db(*this);
    Statement st(db.get(),
                 "INSERT INTO accounts (username, password_hash, token_key, score, created_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bind(1, username).bind(2, password_hash).bind(3, token_key).bind(4, initial_score).bind(5, now);
    bool taken = false;
    {
        // Only the step needs the writers' mutex; a single INSERT is its own transaction and has
        // committed when step() returns.
        std::lock_guard lock(writers_);
        st.step(&taken);
    }
    if (taken) return std::nullopt;
    // The last row id is kept per connection, and this one is still leased, so inserts by other
    // threads cannot change it even though the mutex is free again.
    return sqlite3_last_insert_rowid(db.get());
}

std::optional<Account> SqliteAccountStore::find_by_name(std::string_view username) {
    Lease db(*this);
    Statement st(db.get(), fmt::format("SELECT {} FROM accounts WHERE username = ?1", kAccountColumns));
    st.bind(1, username);
    return read_account(st);
}

std::optional<Account> SqliteAccountStore::find_by_id(std::int64_t id) {
    Lease db(*this);
    Statement st(db.get(), fmt::format("SELECT {} FROM accounts WHERE id = ?1", kAccountColumns));
    st.bind(1, id);
    return read_account(st);
}

// Adds `point` to the score at most once per account and proof second. Every refusal returns
// before the first write and reports the unchanged score. The ledger row, the new score and the
// pacing values are committed together, so a crash cannot leave one without the others.
CreditResult SqliteAccountStore::credit(std::int64_t account_id, std::int32_t point,
                                        std::int64_t proof_second, std::int64_t now,
                                        const CreditPolicy& policy) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement select(
        db.get(), "SELECT score, credit_next_at, credit_day, credit_day_points FROM accounts WHERE id = ?1");
    select.bind(1, account_id);
    if (!select.step()) return {CreditOutcome::NoAccount, 0};
    const std::int64_t score = select.integer(0);
    const auto unchanged = [&](CreditOutcome outcome) {
        return CreditResult{outcome, static_cast<std::int32_t>(score)};
    };
    // The sum is computed in 64 bits, so it cannot wrap before the comparison. A score of
    // 2147483600 plus 47 still fits; plus 50 gives 2147483650 and is refused.
    if (score + point > std::numeric_limits<std::int32_t>::max())
        return unchanged(CreditOutcome::WouldOverflow);
    // Checked before the pacing, so a proof sent twice is reported as replayed and not as too
    // soon. No other writer can add the same row between this check and the insert, because the
    // write lock is already held.
    Statement seen(db.get(), "SELECT 1 FROM credits WHERE account_id = ?1 AND proof_second = ?2");
    seen.bind(1, account_id).bind(2, proof_second);
    if (seen.step()) return unchanged(CreditOutcome::Replayed);
    // `select` is still on its row, so its remaining columns can be read here; stepping or
    // finalising it earlier would lose them.
    CreditPacing pacing{select.integer(1), select.integer(2), select.integer(3)};
    switch (apply_pacing(pacing, point, now, policy)) {
        case PacingVerdict::TooSoon:
            return unchanged(CreditOutcome::TooSoon);
        case PacingVerdict::DailyCapReached:
            return unchanged(CreditOutcome::DailyCapReached);
        case PacingVerdict::Allowed:
            break;
    }
    Statement ledger(
        db.get(),
        "INSERT INTO credits (account_id, proof_second, point, created_at) VALUES (?1, ?2, ?3, ?4)");
    ledger.bind(1, account_id).bind(2, proof_second).bind(3, point).bind(4, now);
    // No constraint pointer is passed: a replay was ruled out above, so a violation here, such as
    // a point of 0 against CHECK (point > 0), throws and rolls everything back.
    ledger.step();
    Statement update(db.get(),
                     "UPDATE accounts SET score = score + ?1, credit_next_at = ?2, credit_day = ?3,"
                     " credit_day_points = ?4 WHERE id = ?5");
    update.bind(1, point).bind(2, pacing.next_at).bind(3, pacing.day).bind(4, pacing.day_points);
    update.bind(5, account_id);
    update.step();
    tx.commit();
    return {CreditOutcome::Credited, static_cast<std::int32_t>(score + point)};
}

// False means no account has this id. SQLite counts the rows an UPDATE matched, so saving the same
// wallet again still returns true.
bool SqliteAccountStore::set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) {
    Lease db(*this);
    Statement st(db.get(), "UPDATE accounts SET wallet = ?1, memo = ?2 WHERE id = ?3");
    st.bind(1, wallet).bind(2, memo).bind(3, account_id);
    std::lock_guard lock(writers_);
    st.step();
    return sqlite3_changes(db.get()) == 1;
}

// Moves the whole balance into a claims row: a score of 120 becomes a claim of 120 and the score
// drops to 0 in the same transaction. Two claims at once cannot pay the same points twice, since
// the second one reads the score only after the first has committed and finds 0.
ClaimResult SqliteAccountStore::claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                                      std::string_view memo, std::int64_t now) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement select(db.get(), "SELECT score, wallet, memo FROM accounts WHERE id = ?1");
    select.bind(1, account_id);
    if (!select.step()) return {ClaimOutcome::NoAccount, {}};
    Claim claim;
    claim.account_id = account_id;
    claim.method = method;
    claim.amount = static_cast<std::int32_t>(select.integer(0));
    // The wallet and memo are chosen as a pair, by the wallet alone. Without a wallet in the call
    // both come from the account and the `memo` argument is ignored, so a memo is never joined to
    // an address it was not given with.
    claim.wallet = wallet.empty() ? select.text(1) : std::string(wallet);
    claim.memo = wallet.empty() ? select.text(2) : std::string(memo);
    claim.created_at = now;
    // An empty balance is reported before a missing address, so an account with neither gets
    // NothingToClaim.
    if (claim.amount <= 0) return {ClaimOutcome::NothingToClaim, {}};
    if (claim.wallet.empty()) return {ClaimOutcome::NoAddress, {}};

    Statement insert(db.get(),
                     "INSERT INTO claims (account_id, method, amount, wallet, memo, created_at)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, account_id).bind(2, std::string_view(method_name(method))).bind(3, claim.amount);
    insert.bind(4, claim.wallet).bind(5, claim.memo).bind(6, now);
    insert.step();
    claim.id = sqlite3_last_insert_rowid(db.get());
    Statement update(db.get(), "UPDATE accounts SET score = 0, last_claimed = ?1 WHERE id = ?2");
    update.bind(1, now).bind(2, account_id);
    update.step();
    tx.commit();
    return {ClaimOutcome::Recorded, std::move(claim)};
}

// Lists the account's claims by ascending id; an unknown account gives an empty list.
std::vector<Claim> SqliteAccountStore::claims_of(std::int64_t account_id) {
    Lease db(*this);
    Statement st(
        db.get(),
        "SELECT id, method, amount, wallet, memo, created_at FROM claims WHERE account_id = ?1 ORDER BY id");
    st.bind(1, account_id);
    std::vector<Claim> out;
    while (st.step()) {
        Claim c;
        c.id = st.integer(0);
        c.account_id = account_id;
        c.method = st.text(1) == "paypal" ? ClaimMethod::Paypal : ClaimMethod::Coin;
        c.amount = static_cast<std::int32_t>(st.integer(2));
        c.wallet = st.text(3);
        c.memo = st.text(4);
        c.created_at = st.integer(5);
        out.push_back(std::move(c));
    }
    return out;
}

// Counts one event against a fixed window and returns false once `limit` is used up. With a limit
// of 3 the first three calls store counts 1, 2 and 3, and the fourth finds 3 and is refused
// without writing.
bool SqliteAccountStore::take_quota(std::string_view scope, std::string_view key, std::int64_t limit,
                                    std::int64_t window_seconds, std::int64_t now) {
    // Rounds down to the start of the window: with 3600 seconds, 7250 becomes 7200. The lower
    // bound of 1 prevents a division by zero.
    const std::int64_t window_start = now - now % std::max<std::int64_t>(1, window_seconds);
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement select(db.get(), "SELECT window_start, count FROM quotas WHERE scope = ?1 AND key = ?2");
    select.bind(1, scope).bind(2, key);
    // A row left from another window counts as 0, and the upsert then overwrites it, so each scope
    // and key keeps a single row.
    const std::int64_t used = select.step() && select.integer(0) == window_start ? select.integer(1) : 0;
    if (used >= limit) return false;
    Statement upsert(db.get(),
                     "INSERT INTO quotas (scope, key, window_start, count) VALUES (?1, ?2, ?3, ?4)"
                     " ON CONFLICT (scope, key) DO UPDATE SET window_start = ?3, count = ?4");
    upsert.bind(1, scope).bind(2, key).bind(3, window_start).bind(4, used + 1);
    upsert.step();
    tx.commit();
    return true;
}

// Returns the time at which the block ends, or 0 when sign-in may be tried now.
std::int64_t SqliteAccountStore::blocked_until(std::string_view scope, std::string_view key, std::int64_t now,
                                               const BackoffPolicy& policy) {
    Lease db(*this);
    Statement st(db.get(), "SELECT last_failure, blocked_until FROM throttles WHERE scope = ?1 AND key = ?2");
    st.bind(1, scope).bind(2, key);
    // step() comes first, so the columns are read only when a row exists. With 900 seconds to
    // forget, a failure at 1000 still counts at 1899 and is forgotten at 1900; record_failure()
    // draws the line at the same second.
    if (!st.step() || now - st.integer(0) >= policy.forget_after_seconds) return 0;
    return st.integer(1) > now ? st.integer(1) : 0;
}

void SqliteAccountStore::record_failure(std::string_view scope, std::string_view key, std::int64_t now,
                                        const BackoffPolicy& policy) {
    Lease db(*this);
    // The count is read under the write lock, so two failures at once after a count of 4 are
    // stored as 5 and then 6, and neither is lost.
    WriteTransaction tx(db.get(), writers_);
    Statement select(db.get(), "SELECT failures, last_failure FROM throttles WHERE scope = ?1 AND key = ?2");
    select.bind(1, scope).bind(2, key);
    std::int64_t failures = 0;
    // Once the last failure is old enough to be forgotten the count starts over, so this failure
    // is stored as the first.
    if (select.step() && now - select.integer(1) < policy.forget_after_seconds) failures = select.integer(0);
    ++failures;
    Statement upsert(db.get(),
                     "INSERT INTO throttles (scope, key, failures, last_failure, blocked_until)"
                     " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (scope, key) DO UPDATE SET"
                     " failures = ?3, last_failure = ?4, blocked_until = ?5");
    upsert.bind(1, scope)
        .bind(2, key)
        .bind(3, failures)
        .bind(4, now)
        .bind(5, now + backoff_wait(failures, policy));
    upsert.step();
    tx.commit();
}

// Deleting the row resets both the count and any block still running. A key without a row is not
// an error.
void SqliteAccountStore::clear_failures(std::string_view scope, std::string_view key) {
    Lease db(*this);
    Statement st(db.get(), "DELETE FROM throttles WHERE scope = ?1 AND key = ?2");
    st.bind(1, scope).bind(2, key);
    std::lock_guard lock(writers_);
    st.step();
}

}  // namespace busline::reward
