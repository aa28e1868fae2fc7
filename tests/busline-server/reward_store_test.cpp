// The stores under an operator's conditions: SQLite's write-ahead log under a long run of credits,
// PostgreSQL restarted under a running server, and the tables both stores make from one schema.
#include <atomic>
#include <thread>

#include "postgres_account_store.hpp"
#include "server_fixture.hpp"
#include "sqlite_account_store.hpp"

namespace busline::reward {
namespace {

using namespace busline::reward::testing;

class StoreUpkeep : public StoreTest {};

std::uintmax_t file_size_or_zero(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

TEST_P(StoreUpkeep, TheWriteAheadLogStaysSmallUnderAHundredThousandCredits) {
    if (GetParam() == Store::Postgres) GTEST_SKIP() << "PostgreSQL keeps its own log";
    start_server();
    // 200 accounts credited 500 times each, from 8 clients that also read in between (readers
    // are what kept SQLite's own checkpoints from ever emptying the log).
    constexpr int kAccounts = 200, kCreditsEach = 500, kClients = 8;
    std::vector<std::string> tokens;
    for (int i = 0; i < kAccounts; ++i) {
        tokens.push_back(sign_up("miner" + std::to_string(i), "pw").token());
        ASSERT_FALSE(tokens.back().empty());
    }
    const std::int64_t first_second = unix_now() - 200;
    const std::filesystem::path wal = server().db() + "-wal";
    std::atomic<bool> running{true};
    std::atomic<std::uintmax_t> largest{0};
    std::thread sampler([&] {
        while (running) {
            largest = std::max<std::uintmax_t>(largest, file_size_or_zero(wal));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::atomic<int> next{0}, credited{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", server().port());
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            for (int job = next++; job < kAccounts * kCreditsEach; job = next++) {
                const int account = job % kAccounts, nth = job / kAccounts;
                const httplib::Headers auth = {{"Authorization", "JWT " + tokens[account]}};
                const auto res = client.Post("/rewardPoint", auth, proof_for(30, first_second + nth).dump(),
                                             "application/json");
                if (res && res->status == 200 && json::parse(res->body).value("status", "") == "success")
                    ++credited;
                if (job % 16 == 0) (void)client.Post("/userInfo", auth, Model{}.dump(), "application/json");
            }
        });
    }
    for (auto& t : clients) t.join();
    running = false;
    sampler.join();
    EXPECT_EQ(credited.load(), kAccounts * kCreditsEach) << server().log().substr(0, 4000);
    std::printf("largest write-ahead log: %.1f MB\n", static_cast<double>(largest.load()) / (1 << 20));
    constexpr std::uintmax_t kLimit = 64u * 1024 * 1024;
    EXPECT_LT(largest.load(), kLimit) << "largest write-ahead log seen";
    EXPECT_LT(file_size_or_zero(wal), kLimit);
    // The ledger holds every credit: checkpoints moved them into the database, none was lost.
    EXPECT_EQ(query("SELECT count(*), sum(point) FROM credits"),
              (std::vector<std::vector<std::int64_t>>{
                  {kAccounts * kCreditsEach, 30LL * kAccounts * kCreditsEach}}));
}

TEST_P(StoreUpkeep, ARequestRightAfterADatabaseRestartSucceeds) {
    if (GetParam() == Store::Sqlite) GTEST_SKIP() << "a SQLite file has no server to restart";
    start_server({}, 1, {"--threads", "8"});
    const std::string token = sign_up("steadfast", "pw").token();
    ASSERT_FALSE(token.empty());
    // Every pooled connection in use once, so each is open when the database goes away.
    const auto burst = [&](int n) {
        std::vector<std::thread> threads;
        std::atomic<int> ok{0};
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&] { ok += post("/userInfo", {}, token).http == 200 ? 1 : 0; });
        }
        for (auto& t : threads) t.join();
        return ok.load();
    };
    ASSERT_EQ(burst(32), 32);

    // The test cluster commits without waiting for its log (synchronous_commit = off): a
    // checkpoint first, so the immediate stop loses none of the commits made so far.
    {
        pqxx::connection conn(server().db());
        pqxx::nontransaction tx(conn);
        tx.exec("CHECKPOINT");
    }
    ASSERT_TRUE(PgEnvironment::cluster().restart()) << PgEnvironment::cluster().error();
    // The first request after the restart, then every connection of the pool.
    const Answer first = post("/rewardPoint", proof_for(30, unix_now()), token);
    EXPECT_EQ(first.http, 200) << server().log();
    EXPECT_EQ(first.status(), "success") << first.message();
    EXPECT_EQ(burst(32), 32) << server().log();
    EXPECT_EQ(post("/userInfo", {}, token).score(), 30);
    EXPECT_EQ(server().log().find("connection lost"), std::string::npos) << server().log();
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreUpkeep, ::testing::Values(Store::Sqlite, Store::Postgres), store_name);

// Each table's columns, in order, as each database reports them.
std::vector<std::string> sqlite_columns(const std::filesystem::path& file, const std::string& table) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return names;
}

std::vector<std::string> postgres_columns(const std::string& uri, const std::string& table) {
    std::vector<std::string> names;
    pqxx::connection conn(uri);
    pqxx::nontransaction tx(conn);
    for (const auto& row :
         tx.exec_params("SELECT column_name FROM information_schema.columns WHERE table_name = $1"
                        " ORDER BY ordinal_position",
                        table))
        names.push_back(row[0].as<std::string>());
    return names;
}

// Both stores make their tables from one declaration; a column added to one and not the other
// would pass each store's own tests and break the day an operator moves from SQLite to PostgreSQL.
TEST(AccountSchema, TheSqliteFileAndThe_postgres_DatabaseHoldTheSameColumns) {
    PgCluster& pg = PgEnvironment::cluster();
    ASSERT_TRUE(pg.running()) << pg.error();
    const std::string uri = pg.create_database();
    ASSERT_FALSE(uri.empty());
    const auto dir =
        std::filesystem::temp_directory_path() / ("busline-schema-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        SqliteAccountStore lite(dir / "accounts.db", 1);
        PostgresAccountStore postgres(uri, 1);
        // Opening again over the made tables changes nothing and fails on nothing.
        PostgresAccountStore again(uri, 1);
    }
    for (const std::string table : {"accounts", "credits", "claims", "quotas", "throttles", "devices"}) {
        const auto lite = sqlite_columns(dir / "accounts.db", table);
        EXPECT_FALSE(lite.empty()) << table;
        EXPECT_EQ(lite, postgres_columns(uri, table)) << table;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace busline::reward
