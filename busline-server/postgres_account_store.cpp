/*
 * Keeps accounts, credits, claims, quotas, failure throttles and known devices in PostgreSQL over
 * a fixed-size pool of connections. Public operations hand a lambda to run, which gives it a
 * repeatable-read transaction, or to read, which runs it without one. Both go through run_as,
 * which leases a connection, commits, repeats the work after conflicts or one lost connection, and
 * reports the database errors it gives up on as StorageError. A lambda may therefore run several
 * times and must leave no effects outside its transaction. The constructor fills the pool and sets
 * up the tables before other calls can lease a connection.
 */
#include "postgres_account_store.hpp"

#include <fmt/format.h>
#include <poll.h>

#include <chrono>
#include <limits>
#include <pqxx/pqxx>
#include <random>
#include <thread>

#include "account_schema.hpp"
#include "server_log.hpp"

namespace busline::reward {
namespace {

// Several instances may start at once against an empty database: the advisory lock makes one of
// them create the schema while the others wait for it.
constexpr std::int64_t kSchemaLock = 0x6275736c696e65;  // "busline"

// Counts every run of an operation, the first included. Conflicts cause at most 29 pauses, whose
// drawn lengths total no more than 122.5 ms.
constexpr int kMaxAttempts = 30;

// Prepared once per connection; values are always bound, never spliced into SQL text.
struct Prepared {
    const char* name;
    const char* sql;
};
// Parameters and result columns are matched by position, so a change to a SELECT list or to the $n
// order must be repeated in the method that uses the statement.
const Prepared kStatements[] = {
    {"create_account",
     "INSERT INTO accounts (username, password_hash, token_key, score, created_at)"
     " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (username) DO NOTHING RETURNING id"},
    {"find_by_name",
     "SELECT id, username, password_hash, score, wallet, memo, last_claimed, token_key"
     " FROM accounts WHERE username = $1"},
    {"find_by_id",
     "SELECT id, username, password_hash, score, wallet, memo, last_claimed, token_key"
     " FROM accounts WHERE id = $1"},
    // The account's row lock, and whether this proof second was credited already, in one trip.
    {"lock_for_credit",
     "SELECT score, credit_next_at, credit_day, credit_day_points,"
     " EXISTS (SELECT 1 FROM credits WHERE account_id = $1 AND proof_second = $2)"
     " FROM accounts WHERE id = $1 FOR UPDATE"},
    {"record_credit",
     "WITH ledger AS (INSERT INTO credits (account_id, proof_second, point, created_at) VALUES ($1, $2, $3, "
     "$4))"
     " UPDATE accounts SET score = score + $3, credit_next_at = $5, credit_day = $6, credit_day_points = $7"
     " WHERE id = $1"},
    {"set_wallet", "UPDATE accounts SET wallet = $1, memo = $2 WHERE id = $3"},
    {"lock_for_claim", "SELECT score, wallet, memo FROM accounts WHERE id = $1 FOR UPDATE"},
    {"record_claim",
     "WITH claim AS (INSERT INTO claims (account_id, method, amount, wallet, memo, created_at)"
     " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id),"
     " emptied AS (UPDATE accounts SET score = 0, last_claimed = $6 WHERE id = $1)"
     " SELECT id FROM claim"},
    {"claims_of",
     "SELECT id, method, amount, wallet, memo, created_at FROM claims WHERE account_id = $1 ORDER BY id"},
    // The upsert takes the row's lock, so instances counting the same key queue on it; a full
    // window updates nothing and returns no row.
    {"take_quota",
     "INSERT INTO quotas AS q (scope, key, window_start, count) VALUES ($1, $2, $3, 1)"
     " ON CONFLICT (scope, key) DO UPDATE SET"
     "   count = CASE WHEN q.window_start = $3 THEN q.count + 1 ELSE 1 END, window_start = $3"
     " WHERE q.window_start <> $3 OR q.count < $4"
     " RETURNING count"},
    {"read_throttle", "SELECT last_failure, blocked_until FROM throttles WHERE scope = $1 AND key = $2"},
    {"count_failure",
     "INSERT INTO throttles AS t (scope, key, failures, last_failure, blocked_until)"
     " VALUES ($1, $2, 1, $3, 0) ON CONFLICT (scope, key) DO UPDATE SET"
     "   failures = CASE WHEN $3 - t.last_failure < $4 THEN t.failures + 1 ELSE 1 END,"
     "   last_failure = $3"
     " RETURNING failures"},
    {"set_blocked", "UPDATE throttles SET blocked_until = $3 WHERE scope = $1 AND key = $2"},
    {"clear_throttle", "DELETE FROM throttles WHERE scope = $1 AND key = $2"},
    {"remember_device",
     "INSERT INTO devices AS d (account_id, address, last_seen) VALUES ($1, $2, $3)"
     " ON CONFLICT (account_id, address) DO UPDATE SET last_seen = GREATEST(d.last_seen, $3)"},
    {"known_device", "SELECT 1 FROM devices WHERE account_id = $1 AND address = $2 AND last_seen >= $3"},
};

using Tx = pqxx::transaction<pqxx::repeatable_read>;

std::string text(std::string_view s) { return std::string(s); }

// Expects the column order shared by find_by_name and find_by_id, where token_key comes last. The
// conversions throw on a null column.
Account read_account(const pqxx::row& r) {
    Account a;
    a.id = r[0].as<std::int64_t>();
    a.username = r[1].as<std::string>();
    a.password_hash = r[2].as<std::string>();
    a.score = r[3].as<std::int32_t>();
    a.wallet = r[4].as<std::string>();
    a.memo = r[5].as<std::string>();
    a.last_claimed = r[6].as<std::int64_t>();
    a.token_key = r[7].as<std::string>();
    return a;
}

// claims_of turns this text back into the enum and reads anything but "paypal" as Coin, so a
// further method needs a change in both places.
const char* method_name(ClaimMethod m) { return m == ClaimMethod::Paypal ? "paypal" : "coin"; }

}  // namespace

struct PostgresAccountStore::Connection {
    explicit Connection(const std::string& uri) : conn(uri) {
        // Prepared statements belong to one server session, so a replacement connection has to
        // register them again. Doing it here covers both the initial pool and Lease::get.
        for (const auto& p : kStatements) conn.prepare(p.name, p.sql);
    }
    pqxx::connection conn;
};

// An idle connection has nothing to read: when its socket is readable, the server has sent it a
// farewell (shutdown, restart, terminated backend) or closed it, and its next use would fail.
bool gone_stale(const pqxx::connection& conn) {
    // Has to come first: a closed connection has no valid socket, and poll ignores a negative
    // descriptor and returns 0, which would pass for healthy.
    if (!conn.is_open()) return true;
    pollfd p{conn.sock(), POLLIN, 0};
    // The zero timeout makes this a check without waiting. A hang-up or a poll error also gives a
    // nonzero result; the cost is then just one reconnect.
    return ::poll(&p, 1, 0) != 0;
}

// One pooled connection for the length of one operation. Each is checked when it is taken: one
// the database has closed meanwhile (a restart) is replaced before it is used, and one that broke
// is dropped and replaced on the next lease, so a restarted database heals by itself.
class PostgresAccountStore::Lease {
  public:
    // Waits without a time limit until a slot is idle. A body must not call another store
    // operation: with a pool of one, the inner lease would wait for the outer one forever.
    explicit Lease(PostgresAccountStore& store) : store_(store) {
        std::unique_lock lock(store_.mutex_);
        store_.returned_.wait(lock, [&] { return !store_.idle_.empty(); });
        conn_ = std::move(store_.idle_.back());
        store_.idle_.pop_back();
    }
    ~Lease() {
        std::lock_guard lock(store_.mutex_);
        // The slot goes back even when conn_ is null after drop or a failed reconnect. Otherwise
        // the pool would shrink, and with no slots left later leases would never wake.
        store_.idle_.push_back(std::move(conn_));
        store_.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    pqxx::connection& get() {
        if (!conn_ || gone_stale(conn_->conn)) {
            if (conn_) ++store_.replaced_;
            // Emptying the slot first closes the old session before the new one opens. If
            // connecting then throws, the slot stays null and the next get tries again.
            conn_.reset();
            conn_ = std::make_unique<Connection>(store_.uri_);
        }
        return conn_->conn;
    }
    // Called from the catch blocks of run_as, where the transaction using this connection has
    // already been destroyed.
    void drop() { conn_.reset(); }

  private:
    PostgresAccountStore& store_;
    std::unique_ptr<Connection> conn_;
};

// With repeatable read, a transaction that waited for a row lock fails if the other one changed
// that row, instead of going on with old values. run_as then repeats the body on a new snapshot.
template <class Body>
auto PostgresAccountStore::run(const char* what, Body&& body) {
    return run_as<Tx>(what, std::forward<Body>(body));
}

// A single read needs no transaction of its own: one round trip instead of three.
template <class Body>
auto PostgresAccountStore::read(const char* what, Body&& body) {
    // Each statement stands alone here, so a body with two queries could see two different states
    // of the database; such a body belongs in run.
    return run_as<pqxx::nontransaction>(what, std::forward<Body>(body));
}

template <class Transaction, class Body>
auto PostgresAccountStore::run_as(const char* what, Body&& body) {
    // One generator per thread needs no locking, and separate seeds keep threads from drawing the
    // same pauses.
    thread_local std::minstd_rand jitter{std::random_device{}()};
    bool retried_broken = false;
    for (int attempt = 1;; ++attempt) {
        // Taken anew for each attempt and declared outside the try, so the handlers can still drop
        // the connection. It also stays leased during the pause after a conflict.
        Lease lease(*this);
        try {
            // lease.get() is inside the try so that a failed reconnect reaches the
            // broken_connection handler as well.
            Transaction tx(lease.get());
            if constexpr (std::is_void_v<decltype(body(tx))>) {
                body(tx);
                tx.commit();
                return;
            } else {
                // The result is held back until the commit succeeds; a caller never gets an
                // outcome such as Credited from a transaction that was rolled back.
                auto result = body(tx);
                tx.commit();
                return result;
            }
        } catch (const pqxx::transaction_rollback& e) {
            // Serialization failure or deadlock: nothing was written; run it again after a short,
            // random pause so the contenders do not collide again in step.
            if (attempt >= kMaxAttempts)
                throw StorageError(
                    fmt::format("postgresql: {}: gave up after {} attempts: {}", what, attempt, e.what()));
            ++retries_;
            log_event(LogLevel::Info,
                      fmt::format("postgresql: {} retried after a serialization failure", what));
            // The upper bound grows with the attempt and stops at the tenth: 100 to 500
            // microseconds after the first, 100 to 1500 after the third, 100 to 5000 from the
            // tenth on.
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<int>(100, 500 * std::min(attempt, 10))(jitter)));
        } catch (const pqxx::broken_connection& e) {
            // Lost before the commit was sent, so nothing of it was written (a commit whose
            // outcome is unknown is in_doubt_error, below, and never run again): run it once
            // more on a fresh connection.
            lease.drop();
            // The flag is never reset, so a second loss ends the operation even if conflicts were
            // retried in between.
            if (retried_broken) {
                throw StorageError(fmt::format("postgresql: {}: connection lost: {}", what, e.what()));
            }
            retried_broken = true;
            ++retries_;
            log_event(LogLevel::Warning, fmt::format("postgresql: {} retried on a fresh connection", what));
        } catch (const pqxx::in_doubt_error& e) {
            lease.drop();
            // Repeating could apply the work twice, for example a second claim or quota count, so
            // the doubt is passed to the caller.
            throw StorageError(fmt::format("postgresql: {}: commit outcome unknown: {}", what, e.what()));
        } catch (const pqxx::sql_error& e) {
            // transaction_rollback derives from sql_error, so this handler must stay below that
            // one or conflicts would no longer be retried.
            throw StorageError(fmt::format("postgresql: {}: {}", what, e.what()));
        }
    }
}

PostgresAccountStore::PostgresAccountStore(const std::string& uri, int connections) : uri_(uri) {
    // An empty pool would leave idle_.front() without an element and every lease waiting forever.
    if (connections < 1) connections = 1;
    try {
        for (int i = 0; i < connections; ++i) idle_.push_back(std::make_unique<Connection>(uri_));
        pqxx::work tx(idle_.front()->conn);
        // The lock belongs to the transaction, so the server frees it at commit, or on rollback if
        // creating the tables fails.
        tx.exec_params("SELECT pg_advisory_xact_lock($1)", kSchemaLock);
        // Runs at every start, so the SQL has to accept tables that already exist.
        tx.exec(accounts_table_sql(SqlDialect::Postgres) + other_tables_sql(SqlDialect::Postgres));
        tx.commit();
    } catch (const pqxx::broken_connection& e) {
        throw StorageError(fmt::format("cannot connect to the PostgreSQL database: {}", e.what()));
    } catch (const pqxx::sql_error& e) {
        throw StorageError(fmt::format("cannot create the PostgreSQL schema: {}", e.what()));
    }
}

// Defined where Connection is complete, since idle_ owns its connections through unique_ptr.
PostgresAccountStore::~PostgresAccountStore() = default;

std::optional<std::int64_t> PostgresAccountStore::create_account(std::string_view username,
                                                                 std::string_view password_hash,
                                                                 std::string_view token_key,
                                                                 std::int32_t initial_score,
                                                                 std::int64_t now) {
    return run("create account", [&](Tx& tx) -> std::optional<std::int64_t> {
        const pqxx::result r = tx.exec_prepared("create_account", text(username), text(password_hash),
                                                text(token_key), initial_score, now);
        // DO NOTHING returns no row for a taken username, so a duplicate gives nullopt, not an
        // exception. If two sign-ups race for one name, the loser may first fail with a conflict
        // and find the name taken when repeated.
        if (r.empty()) return std::nullopt;
        return r[0][0].as<std::int64_t>();
    });
}

std::optional<Account> PostgresAccountStore::find_by_name(std::string_view username) {
    return read("find account", [&](pqxx::nontransaction& tx) -> std::optional<Account> {
        const pqxx::result r = tx.exec_prepared("find_by_name", text(username));
        if (r.empty()) return std::nullopt;
        return read_account(r[0]);
    });
}

std::optional<Account> PostgresAccountStore::find_by_id(std::int64_t id) {
    return read("find account", [&](pqxx::nontransaction& tx) -> std::optional<Account> {
        const pqxx::result r = tx.exec_prepared("find_by_id", id);
        if (r.empty()) return std::nullopt;
        return read_account(r[0]);
    });
}

CreditResult PostgresAccountStore::credit(std::int64_t account_id, std::int32_t point,
                                          std::int64_t proof_second, std::int64_t now,
                                          const CreditPolicy& policy) {
    return run("credit", [&](Tx& tx) -> CreditResult {
        // The row lock makes credits and claims on one account take turns until commit. Balance,
        // pacing and the replay flag come from the same snapshot.
        const pqxx::result r = tx.exec_prepared("lock_for_credit", account_id, proof_second);
        if (r.empty()) return {CreditOutcome::NoAccount, 0};
        const std::int64_t score = r[0][0].as<std::int64_t>();
        const auto unchanged = [&](CreditOutcome outcome) {
            return CreditResult{outcome, static_cast<std::int32_t>(score)};
        };
        // score is 64 bits wide, so the sum itself cannot wrap: 2147483640 + 10 gives 2147483650,
        // above the limit of 2147483647, and is refused.
        if (score + point > std::numeric_limits<std::int32_t>::max())
            return unchanged(CreditOutcome::WouldOverflow);
        // Tested before pacing, so a proof that was already credited is reported as Replayed and
        // not as TooSoon.
        if (r[0][4].as<bool>()) return unchanged(CreditOutcome::Replayed);
        CreditPacing pacing{r[0][1].as<std::int64_t>(), r[0][2].as<std::int64_t>(),
                            r[0][3].as<std::int64_t>()};
        // record_credit stores what pacing holds after this call. The refusals return before that
        // write and leave the account row as it was.
        switch (apply_pacing(pacing, point, now, policy)) {
            case PacingVerdict::TooSoon:
                return unchanged(CreditOutcome::TooSoon);
            case PacingVerdict::DailyCapReached:
                return unchanged(CreditOutcome::DailyCapReached);
            case PacingVerdict::Allowed:
                break;
        }
        // The ledger row and the new balance are written by one statement, so neither exists
        // without the other. That ledger row is what lock_for_credit finds when the same proof
        // second comes again.
        tx.exec_prepared("record_credit", account_id, proof_second, point, now, pacing.next_at, pacing.day,
                         pacing.day_points);
        return {CreditOutcome::Credited, static_cast<std::int32_t>(score + point)};
    });
}

bool PostgresAccountStore::set_wallet(std::int64_t account_id, std::string_view wallet,
                                      std::string_view memo) {
    return run("save address", [&](Tx& tx) {
        // PostgreSQL counts matched rows, so saving the same address again is still true; false
        // means there is no such account.
        return tx.exec_prepared("set_wallet", text(wallet), text(memo), account_id).affected_rows() == 1;
    });
}

ClaimResult PostgresAccountStore::claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                                        std::string_view memo, std::int64_t now) {
    return run("claim", [&](Tx& tx) -> ClaimResult {
        const pqxx::result r = tx.exec_prepared("lock_for_claim", account_id);
        if (r.empty()) return {ClaimOutcome::NoAccount, {}};
        // Built inside the lambda so that a repeated attempt starts from an empty claim.
        Claim claim;
        claim.account_id = account_id;
        claim.method = method;
        claim.amount = r[0][0].as<std::int32_t>();
        claim.wallet = wallet.empty() ? r[0][1].as<std::string>() : std::string(wallet);
        // The choice depends on wallet, not on memo, so address and memo come from the same
        // source. A memo passed without a wallet is ignored in favour of the saved pair.
        claim.memo = wallet.empty() ? r[0][2].as<std::string>() : std::string(memo);
        claim.created_at = now;
        // Checked before the address, so an account with neither points nor an address gets
        // NothingToClaim.
        if (claim.amount <= 0) return {ClaimOutcome::NothingToClaim, {}};
        if (claim.wallet.empty()) return {ClaimOutcome::NoAddress, {}};
        // One statement records the claim and sets the score to 0. With 250 points, the first of
        // two simultaneous claims takes 250; the other waits, is repeated, reads 0 and ends as
        // NothingToClaim.
        claim.id = tx.exec_prepared1("record_claim", account_id, std::string(method_name(method)),
                                     claim.amount, claim.wallet, claim.memo, now)[0]
                       .as<std::int64_t>();
        return {ClaimOutcome::Recorded, std::move(claim)};
    });
}

// Oldest claim first. An unknown account gives an empty list, the same as an account without
// claims.
std::vector<Claim> PostgresAccountStore::claims_of(std::int64_t account_id) {
    return read("list claims", [&](pqxx::nontransaction& tx) {
        std::vector<Claim> out;
        for (const auto& row : tx.exec_prepared("claims_of", account_id)) {
            Claim c;
            c.id = row[0].as<std::int64_t>();
            c.account_id = account_id;
            c.method = row[1].as<std::string>() == "paypal" ? ClaimMethod::Paypal : ClaimMethod::Coin;
            c.amount = row[2].as<std::int32_t>();
            c.wallet = row[3].as<std::string>();
            c.memo = row[4].as<std::string>();
            c.created_at = row[5].as<std::int64_t>();
            out.push_back(std::move(c));
        }
        return out;
    });
}

bool PostgresAccountStore::take_quota(std::string_view scope, std::string_view key, std::int64_t limit,
                                      std::int64_t window_seconds, std::int64_t now) {
    // Rounds down to the start of the window: now 125 with a window of 60 gives 120. A window of
    // zero or less counts as 1, which makes window_start equal to now.
    const std::int64_t window_start = now - now % std::max<std::int64_t>(1, window_seconds);
    // The SQL compares with the limit only when the row already exists, so without this test a
    // limit of 0 would let the first call through.
    if (limit <= 0) return false;
    return run("count quota", [&](Tx& tx) {
        // With a limit of 3, the calls in one window return counts 1, 2 and 3; the fourth matches
        // no row and gives false.
        return !tx.exec_prepared("take_quota", text(scope), text(key), window_start, limit).empty();
    });
}

std::int64_t PostgresAccountStore::blocked_until(std::string_view scope, std::string_view key,
                                                 std::int64_t now, const BackoffPolicy& policy) {
    return read("read throttle", [&](pqxx::nontransaction& tx) -> std::int64_t {
        const pqxx::result r = tx.exec_prepared("read_throttle", text(scope), text(key));
        // Uses the same boundary as count_failure. If failures are forgotten after 900 seconds and
        // the last was at 1000, the block no longer counts from 1900 on, even if blocked_until is
        // later.
        if (r.empty() || now - r[0][0].as<std::int64_t>() >= policy.forget_after_seconds) return 0;
        const std::int64_t until = r[0][1].as<std::int64_t>();
        // 0 stands for not blocked; a block that ends exactly at now is already over.
        return until > now ? until : 0;
    });
}

void PostgresAccountStore::record_failure(std::string_view scope, std::string_view key, std::int64_t now,
                                          const BackoffPolicy& policy) {
    run("count failure", [&](Tx& tx) {
        // Failures add up only within the forget time. With 900 seconds and a count of 4 last
        // raised at 1000, a failure at 1500 makes it 5, while one at 1900 starts again at 1.
        const pqxx::result r =
            tx.exec_prepared("count_failure", text(scope), text(key), now, policy.forget_after_seconds);
        // The wait depends on the count just returned, hence a second statement. The first still
        // holds the row lock, so the count cannot change in between, and readers see both updates
        // together after the commit.
        tx.exec_prepared("set_blocked", text(scope), text(key),
                         now + backoff_wait(r[0][0].as<std::int64_t>(), policy));
    });
}

void PostgresAccountStore::clear_failures(std::string_view scope, std::string_view key) {
    // Deleting the row removes the count and the block together, so the next failure starts at 1.
    // Having no row to delete is not an error.
    run("clear throttle", [&](Tx& tx) { tx.exec_prepared("clear_throttle", text(scope), text(key)); });
}

void PostgresAccountStore::remember_device(std::int64_t account_id, std::string_view address,
                                           std::int64_t now) {
    // GREATEST keeps the time from moving back: with 500 stored, a late call with 400 leaves 500.
    run("remember device",
        [&](Tx& tx) { tx.exec_prepared("remember_device", account_id, text(address), now); });
}

bool PostgresAccountStore::known_device(std::int64_t account_id, std::string_view address,
                                        std::int64_t since) {
    return read("find device", [&](pqxx::nontransaction& tx) {
        // The bound is inclusive: a device last seen exactly at since is still known. An older one
        // gives false although its row remains.
        return !tx.exec_prepared("known_device", account_id, text(address), since).empty();
    });
}

}  // namespace busline::reward
