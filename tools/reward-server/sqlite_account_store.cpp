#include "sqlite_account_store.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace busline::reward {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id            INTEGER PRIMARY KEY,
  username      TEXT    NOT NULL UNIQUE,
  password_hash TEXT    NOT NULL,
  score         INTEGER NOT NULL DEFAULT 0 CHECK (score >= 0 AND score <= 2147483647),
  wallet        TEXT    NOT NULL DEFAULT '',
  memo          TEXT    NOT NULL DEFAULT '',
  last_claimed  INTEGER NOT NULL DEFAULT 0,
  created_at    INTEGER NOT NULL
);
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
)sql";

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    throw StorageError(fmt::format("sqlite: {}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

// One prepared statement; values are always bound, never spliced into the SQL text.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            fail(db, "prepare");
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is available; throws on any error except a constraint, reported by `constraint`.
    bool step(bool* constraint = nullptr) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        if (constraint != nullptr && (rc & 0xff) == SQLITE_CONSTRAINT) {
            *constraint = true;
            return false;
        }
        fail(db_, "step");
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const {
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
    WriteTransaction(sqlite3* db, std::mutex& writers) : lock_(writers), db_(db) {
        exec(db_, "BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

  private:
    std::lock_guard<std::mutex> lock_;
    sqlite3* db_;
    bool done_ = false;
};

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
    return a;
}

constexpr const char* kAccountColumns = "id, username, password_hash, score, wallet, memo, last_claimed";

const char* method_name(ClaimMethod m) { return m == ClaimMethod::Paypal ? "paypal" : "coin"; }

}  // namespace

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
    if (connections < 1) connections = 1;
    try {
        for (int i = 0; i < connections; ++i) {
            sqlite3* db = nullptr;
            const int rc = sqlite3_open_v2(
                file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
                sqlite3_close(db);
                throw StorageError(fmt::format("cannot open database {}: {}", file.string(), message));
            }
            all_.push_back(db);
            // Writers wait for each other instead of failing with SQLITE_BUSY.
            sqlite3_busy_timeout(db, 10000);
            if (i == 0) {
                exec(db, "PRAGMA journal_mode = WAL");
                exec(db, kSchema);
            }
            exec(db, "PRAGMA foreign_keys = ON");
            exec(db, "PRAGMA synchronous = NORMAL");
            idle_.push_back(db);
        }
    } catch (...) {
        for (sqlite3* db : all_) sqlite3_close(db);
        throw;
    }
}

SqliteAccountStore::~SqliteAccountStore() {
    for (sqlite3* db : all_) sqlite3_close(db);
}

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
    returned_.notify_one();
}

std::optional<std::int64_t> SqliteAccountStore::create_account(std::string_view username,
                                                               std::string_view password_hash,
                                                               std::int32_t initial_score, std::int64_t now) {
    Lease db(*this);
    Statement st(db.get(),
                 "INSERT INTO accounts (username, password_hash, score, created_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, username).bind(2, password_hash).bind(3, initial_score).bind(4, now);
    bool taken = false;
    {
        std::lock_guard lock(writers_);
        st.step(&taken);
    }
    if (taken) return std::nullopt;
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

CreditResult SqliteAccountStore::credit(std::int64_t account_id, std::int32_t point,
                                        std::int64_t proof_second, std::int64_t now) {
    Lease db(*this);
    WriteTransaction tx(db.get(), writers_);
    Statement select(db.get(), "SELECT score FROM accounts WHERE id = ?1");
    select.bind(1, account_id);
    if (!select.step()) return {CreditOutcome::NoAccount, 0};
    const std::int64_t score = select.integer(0);
    if (score + point > std::numeric_limits<std::int32_t>::max()) {
        return {CreditOutcome::WouldOverflow, static_cast<std::int32_t>(score)};
    }
    Statement ledger(
        db.get(),
        "INSERT INTO credits (account_id, proof_second, point, created_at) VALUES (?1, ?2, ?3, ?4)");
    ledger.bind(1, account_id).bind(2, proof_second).bind(3, point).bind(4, now);
    bool replayed = false;
    ledger.step(&replayed);
    if (replayed) return {CreditOutcome::Replayed, static_cast<std::int32_t>(score)};
    Statement update(db.get(), "UPDATE accounts SET score = score + ?1 WHERE id = ?2");
    update.bind(1, point).bind(2, account_id);
    update.step();
    tx.commit();
    return {CreditOutcome::Credited, static_cast<std::int32_t>(score + point)};
}

bool SqliteAccountStore::set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) {
    Lease db(*this);
    Statement st(db.get(), "UPDATE accounts SET wallet = ?1, memo = ?2 WHERE id = ?3");
    st.bind(1, wallet).bind(2, memo).bind(3, account_id);
    std::lock_guard lock(writers_);
    st.step();
    return sqlite3_changes(db.get()) == 1;
}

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
    claim.wallet = wallet.empty() ? select.text(1) : std::string(wallet);
    claim.memo = wallet.empty() ? select.text(2) : std::string(memo);
    claim.created_at = now;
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

}  // namespace busline::reward
