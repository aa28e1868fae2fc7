// AccountStore on one SQLite file in WAL mode. The write-ahead log is kept short by a checkpointer
// thread of the store's own (on a timer, and as soon as the log passes a number of pages). Each server thread
// borrows its own connection from a small pool; balance changes run in BEGIN IMMEDIATE transactions, so
// concurrent claims on one account serialise in the database and pay once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "account_store.hpp"

struct sqlite3;
namespace engine::sqlite {
class Database;
}

namespace busline::reward {

// How long the write-ahead log may grow.
struct WalPolicy {
    int checkpoint_pages = 4096;  // a checkpoint starts once the log holds this many pages
    std::chrono::milliseconds checkpoint_interval{5000};
    std::int64_t size_limit_bytes = 16 * 1024 * 1024;  // the emptied log file is cut back to this
};

class SqliteAccountStore final : public AccountStore {
  public:
    // Opens (creating when needed) the database and its schema; throws StorageError with the
    // file name and SQLite's message when it cannot.
    SqliteAccountStore(const std::filesystem::path& file, int connections, WalPolicy wal = {});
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
    void remember_device(std::int64_t account_id, std::string_view address, std::int64_t now) override;
    bool known_device(std::int64_t account_id, std::string_view address, std::int64_t since) override;

    // Checkpoints that emptied the log so far.
    std::int64_t checkpoints() const { return checkpoints_.load(); }

  private:
    class Lease;
    struct Connection;
    Connection* acquire();
    void release(Connection* conn);
    static int wal_hook(void* self, sqlite3* db, const char* name, int pages);
    void checkpoint_loop();

    std::filesystem::path file_;
    WalPolicy wal_;
    std::mutex mutex_;    // guards idle_
    std::mutex writers_;  // one writing transaction of this process at a time
    std::condition_variable returned_;
    std::vector<Connection*> idle_;
    std::vector<std::unique_ptr<Connection>> all_;

    std::unique_ptr<engine::sqlite::Database> checkpointer_db_;
    std::mutex checkpoint_mutex_;
    std::condition_variable checkpoint_wake_;
    bool checkpoint_due_ = false;
    bool stopping_ = false;
    std::atomic<std::int64_t> checkpoints_{0};
    std::thread checkpointer_;
};

}  // namespace busline::reward
