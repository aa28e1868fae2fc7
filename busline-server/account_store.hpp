// Where accounts, credits, claims and abuse counters are kept. Every operation that changes a
// balance or a counter is one transaction in the store, so several server threads, and with a
// shared PostgreSQL database several server instances, can run at once and still act as one
// service: limits and throttles live here, not in a process's memory.
//
// SqliteAccountStore (one file, the embedded default) and PostgresAccountStore (a postgresql://
// URI, for several instances) implement it; open_account_store() picks by the --db text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace busline::reward {

struct Account {
    std::int64_t id = 0;  // never handed out twice, even after the account is deleted
    std::string username;
    std::string password_hash;  // Argon2id encoded hash, never the password
    std::string token_key;      // random per account, carried in its tokens; empty on old accounts
    std::int32_t score = 0;     // point balance, never negative
    std::string wallet;         // payout address: exchange wallet or PayPal account
    std::string memo;
    std::int64_t last_claimed = 0;  // Unix seconds of the last claim, 0 = never
};

enum class ClaimMethod { Coin, Paypal };

struct Claim {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    ClaimMethod method = ClaimMethod::Coin;
    std::int32_t amount = 0;
    std::string wallet;
    std::string memo;
    std::int64_t created_at = 0;
};

// How fast one account may earn: what a player finishing levels back to back could reach.
struct CreditPolicy {
    // Credits are at least this far apart on average (Unix seconds of the server's clock): the
    // shortest time in which a level can be played through...
    std::int64_t interval_seconds = 0;
    // ...plus this much per level number: higher levels have longer routes and more stops.
    std::int64_t seconds_per_level = 0;
    // Credits may come up to (burst - 1) intervals sooner than their pace: absorbs network delay
    // and a level finished just after a slow request.
    std::int64_t burst = 1;
    // Points one account may earn in one UTC day.
    std::int64_t daily_points = 0x7fffffff;
};

// A credit's place in the pace: the seconds a level of that many points takes at the least.
inline std::int64_t credit_cost(std::int64_t point, const CreditPolicy& policy) {
    return policy.interval_seconds + policy.seconds_per_level * (point / 30);
}

// The pacing state kept per account, and the rule both stores apply to it inside the credit
// transaction. `next_at` is the generic cell rate algorithm's theoretical arrival time: each
// credit pushes it later by its cost (its level's least playing time); a credit is refused while
// `next_at` is more than (burst - 1) intervals ahead of now: the slack for network delay.
struct CreditPacing {
    std::int64_t next_at = 0;
    std::int64_t day = 0;  // UTC days since 1970 of `day_points`
    std::int64_t day_points = 0;
};
enum class PacingVerdict { Allowed, TooSoon, DailyCapReached };
inline PacingVerdict apply_pacing(CreditPacing& pacing, std::int64_t point, std::int64_t now,
                                  const CreditPolicy& policy) {
    const std::int64_t start = std::max(pacing.next_at, now);
    const std::int64_t burst = std::max<std::int64_t>(1, policy.burst);
    const std::int64_t cost = credit_cost(point, policy);
    if (start - now > (burst - 1) * policy.interval_seconds) return PacingVerdict::TooSoon;
    const std::int64_t today = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    const std::int64_t earned_today = pacing.day == today ? pacing.day_points : 0;
    if (earned_today + point > policy.daily_points) return PacingVerdict::DailyCapReached;
    pacing.next_at = start + cost;
    pacing.day = today;
    pacing.day_points = earned_today + point;
    return PacingVerdict::Allowed;
}

enum class CreditOutcome { Credited, Replayed, WouldOverflow, TooSoon, DailyCapReached, NoAccount };
struct CreditResult {
    CreditOutcome outcome = CreditOutcome::NoAccount;
    std::int32_t score = 0;  // the balance after the call
};

enum class ClaimOutcome { Recorded, NothingToClaim, NoAddress, NoAccount };
struct ClaimResult {
    ClaimOutcome outcome = ClaimOutcome::NoAccount;
    Claim claim;  // filled when Recorded
};

// Failed sign-ins under one key (an account name or an address): the first `free_failures` cost
// nothing, each later one doubles the wait before the next attempt, from `first_wait_seconds`
// up to `max_wait_seconds`. A key with no failure for `forget_after_seconds` starts again.
struct BackoffPolicy {
    std::int64_t free_failures = 5;
    std::int64_t first_wait_seconds = 1;
    std::int64_t max_wait_seconds = 900;
    std::int64_t forget_after_seconds = 3600;
};
inline std::int64_t backoff_wait(std::int64_t failures, const BackoffPolicy& policy) {
    if (failures <= policy.free_failures) return 0;
    const std::int64_t doublings = std::min<std::int64_t>(failures - policy.free_failures - 1, 30);
    return std::min(policy.max_wait_seconds, policy.first_wait_seconds << doublings);
}

// Thrown when the database itself fails (disk full, corrupt file, lost connection); requests then
// get HTTP 500.
class StorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AccountStore {
  public:
    virtual ~AccountStore() = default;

    // nullopt when the name is taken (names are unique, compared byte for byte after the service
    // has normalised them).
    virtual std::optional<std::int64_t> create_account(std::string_view username,
                                                       std::string_view password_hash,
                                                       std::string_view token_key, std::int32_t initial_score,
                                                       std::int64_t now) = 0;
    virtual std::optional<Account> find_by_name(std::string_view username) = 0;
    virtual std::optional<Account> find_by_id(std::int64_t id) = 0;

    // Adds point to the balance once per (account, proof second): a second request carrying a proof
    // for the same second is Replayed and changes nothing. Credits beyond the policy's pace or daily
    // cap are refused and change nothing. An accepted credit is kept as a ledger row.
    virtual CreditResult credit(std::int64_t account_id, std::int32_t point, std::int64_t proof_second,
                                std::int64_t now, const CreditPolicy& policy) = 0;

    // False when there is no such account.
    virtual bool set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) = 0;

    // Moves the whole balance into one claim row and sets it to 0, all or nothing. The payout goes
    // to `wallet`/`memo` when wallet is non-empty, else to the stored address.
    virtual ClaimResult claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                              std::string_view memo, std::int64_t now) = 0;

    // The claims of one account, oldest first: what the studio pays out.
    virtual std::vector<Claim> claims_of(std::int64_t account_id) = 0;

    // Counts one event under (scope, key) in the fixed window of `window_seconds` that holds now;
    // false, counting nothing, when `limit` events are already in it.
    virtual bool take_quota(std::string_view scope, std::string_view key, std::int64_t limit,
                            std::int64_t window_seconds, std::int64_t now) = 0;

    // Sign-in throttling: the Unix second before which (scope, key) may not try again (0 = free);
    // a failure that lengthens the wait; a success that forgets the failures.
    virtual std::int64_t blocked_until(std::string_view scope, std::string_view key, std::int64_t now,
                                       const BackoffPolicy& policy) = 0;
    virtual void record_failure(std::string_view scope, std::string_view key, std::int64_t now,
                                const BackoffPolicy& policy) = 0;
    virtual void clear_failures(std::string_view scope, std::string_view key) = 0;

    // Devices known to hold a valid token for an account, by the address they used it from: a
    // sign-in from such an address is the owner's, whom guesses by others at the name never slow.
    // remember_device() notes (or refreshes) one; known_device() is true when it was noted at or
    // after `since`.
    virtual void remember_device(std::int64_t account_id, std::string_view address, std::int64_t now) = 0;
    virtual bool known_device(std::int64_t account_id, std::string_view address, std::int64_t since) = 0;

    // How many transactions were run again after a serialization failure or deadlock (PostgreSQL);
    // for the log and the tests that show the retry path.
    virtual std::int64_t retries() const { return 0; }
    // Pooled connections found closed by the database and replaced (PostgreSQL); for the metrics.
    virtual std::int64_t reconnects() const { return 0; }
};

// `db` is a postgresql:// (or postgres://) URI or a SQLite file path; `connections` is the pool
// size. Throws StorageError naming what failed.
std::unique_ptr<AccountStore> open_account_store(const std::string& db, int connections);
bool is_postgres_uri(std::string_view db);

}  // namespace busline::reward
