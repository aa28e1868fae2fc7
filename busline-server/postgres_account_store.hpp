// AccountStore on PostgreSQL (libpqxx), for several server instances over one database. Every
// change is one REPEATABLE READ transaction on prepared statements; the ones that change a
// balance lock the account's row first, so concurrent credits and claims of one account queue on
// that row, and the ones that lost the race (their snapshot predates the winner's commit) are
// aborted by PostgreSQL with a serialization failure. Such a transaction, or one chosen as a
// deadlock victim, is run again from the start (retries() counts them), so callers never see
// those aborts. (SERIALIZABLE would add predicate locks whose false conflicts between different
// accounts' credits cost more retries than they protect: every check-then-write here is on a row
// the transaction has locked or upserts.) Single reads run outside a transaction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account_store.hpp"

namespace busline::reward {

class PostgresAccountStore final : public AccountStore {
  public:
    // Connects `connections` times to `uri` and creates the schema when it is missing; throws
    // StorageError (without the URI, which may hold a password) when it cannot.
    PostgresAccountStore(const std::string& uri, int connections);
    ~PostgresAccountStore() override;
    PostgresAccountStore(const PostgresAccountStore&) = delete;
    PostgresAccountStore& operator=(const PostgresAccountStore&) = delete;

    std::optional<std::int64_t> create_account(std::string_view username, std::string_view password_hash,
                                               std::string_view token_key, std::int32_t initial_score,
                                               std::int64_t now) override;
    std::optional<Account> find_by_name(std::string_view username) override;
    std::optional<Account> find_by_id(std::int64_t id) override;
    CreditResult credit(std::int64_t account_id, std::int32_t point, std::int64_t proof_second,
                        std::int64_t now, const CreditPolicy& policy) override;
    bool set_wallet(std::int64_t account_id, std::string_view wallet, std::string_view memo) override;
    ClaimResult claim(std::int64_t account_id, ClaimMethod method, std::string_view wallet,
                      std::string_view memo, std::int64_t now) override;
    std::vector<Claim> claims_of(std::int64_t account_id) override;
    bool take_quota(std::string_view scope, std::string_view key, std::int64_t limit,
                    std::int64_t window_seconds, std::int64_t now) override;
    std::int64_t blocked_until(std::string_view scope, std::string_view key, std::int64_t now,
                               const BackoffPolicy& policy) override;
    void record_failure(std::string_view scope, std::string_view key, std::int64_t now,
                        const BackoffPolicy& policy) override;
    void clear_failures(std::string_view scope, std::string_view key) override;
    void remember_device(std::int64_t account_id, std::string_view address, std::int64_t now) override;
    bool known_device(std::int64_t account_id, std::string_view address, std::int64_t since) override;
    std::int64_t retries() const override { return retries_.load(); }
    std::int64_t reconnects() const override { return replaced_.load(); }

  private:
    class Lease;
    struct Connection;  // a pqxx::connection, kept out of this header
    template <class Body>
    auto run(const char* what, Body&& body);
    template <class Body>
    auto read(const char* what, Body&& body);
    template <class Transaction, class Body>
    auto run_as(const char* what, Body&& body);

    std::string uri_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::atomic<std::int64_t> retries_{0};
    std::atomic<std::int64_t> replaced_{0};
};

}  // namespace busline::reward
