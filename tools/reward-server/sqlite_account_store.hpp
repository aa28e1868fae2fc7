// AccountStore on one SQLite file in WAL mode. Each server thread borrows its own connection from
// a small pool; balance changes run in BEGIN IMMEDIATE transactions, so concurrent claims on one
// account serialise in the database and pay once.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "account_store.hpp"

namespace engine::sqlite {
class Database;
}

namespace busline::reward {

class SqliteAccountStore final : public AccountStore {
  public:
    // Opens (creating when needed) the database and its schema; throws StorageError with the
    // file name and SQLite's message when it cannot.
    SqliteAccountStore(const std::filesystem::path& file, int connections);
    ~SqliteAccountStore() override;
    SqliteAccountStore(const SqliteAccountStore&) = delete;
    SqliteAccountStore& operator=(const SqliteAccountStore&) = delete;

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

  private:
    class Lease;
    engine::sqlite::Database* acquire();
    void release(engine::sqlite::Database* db);

    std::filesystem::path file_;
    std::mutex mutex_;    // guards idle_
    std::mutex writers_;  // one writing transaction of this process at a time
    std::condition_variable returned_;
    std::vector<engine::sqlite::Database*> idle_;
    std::vector<std::unique_ptr<engine::sqlite::Database>> all_;
};

}  // namespace busline::reward
