// Three server instances over one database behave as one service: a token from one works on the
// others, claims and credits stay exactly-once across them, and killing one under load loses no
// acknowledged credit. Runs on both stores (several processes share a SQLite file too, on one
// machine); PostgreSQL is the store meant for it.
#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "server_fixture.hpp"

namespace busline::reward {
namespace {

using namespace busline::reward::testing;

class ThreeInstances : public StoreTest {
  protected:
    void SetUp() override {
        FixtureSettings settings;
        settings.server["accounts_per_address_per_hour"] = "1000";
        // Sign-in waits long enough that none ends while a test looks: a 1 s wait counted in
        // whole seconds can end a moment after it began, and the throttle checks raced it.
        settings.server["signin_first_wait_seconds"] = "600";
        start_server(settings, 3, {"--threads", "8"});
    }
};

// initPoint + credits = score + claims, for every account.
void expect_ledger_balances(StoreTest&, const std::vector<std::vector<std::int64_t>>& rows) {
    for (const auto& r : rows) EXPECT_EQ(r[1] + r[2], r[3] + r[4]) << "account " << r[0];
}
constexpr const char* kLedger =
    "SELECT a.id,"
    " a.initial,"
    " (SELECT COALESCE(SUM(point), 0) FROM credits c WHERE c.account_id = a.id),"
    " a.score,"
    " (SELECT COALESCE(SUM(amount), 0) FROM claims m WHERE m.account_id = a.id)"
    " FROM (SELECT id, score, 0 AS initial FROM accounts) a ORDER BY a.id";

TEST_P(ThreeInstances, ClaimsAndProofsAreExactlyOnceAcrossInstances) {
    const std::string token = sign_up("shared", "pw", 200, 0).token();
    ASSERT_FALSE(token.empty());
    Model address;
    address.wallet = "shared@example.com";
    ASSERT_EQ(post("/updateWallet", address, token, 1).status(), "success");
    ASSERT_EQ(post("/userInfo", {}, token, 2).score(), 200) << "a token from one instance works on all";

    constexpr int kRequests = 100;
    const auto race = [&](const std::function<Answer(int)>& request) {
        std::latch go(kRequests);
        std::vector<Answer> replies(kRequests);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRequests; ++i) {
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                replies[i] = request(i);
            });
        }
        for (auto& t : threads) t.join();
        int succeeded = 0;
        for (const Answer& r : replies) {
            EXPECT_EQ(r.http, 200);
            succeeded += r.status() == "success" ? 1 : 0;
        }
        return succeeded;
    };

    const Model proof = proof_for(90, unix_now());
    EXPECT_EQ(race([&](int i) { return post("/rewardPoint", proof, token, i % 3); }), 1);
    EXPECT_EQ(post("/userInfo", {}, token, 0).score(), 290);

    EXPECT_EQ(race([&](int i) { return post(i % 2 ? "/claimCoin" : "/claimPaypal", {}, token, i % 3); }), 1);
    const auto claims = claims_of(account_id(token));
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].amount, 290);
    EXPECT_EQ(post("/userInfo", {}, token, 1).score(), 0);
}

// The row lock makes contenders wait; REPEATABLE READ then aborts a transaction whose snapshot
// predates the commit it waited for, and the store runs it again. A race of requests only may
// produce that (on two cores they can run one after another), so here it is made to happen: a
// transaction of the test's own holds the account row while a claim queues behind it.
TEST_P(ThreeInstances, AClaimThatWaitedForACommitToItsRowIsRunAgain) {
    if (GetParam() != Store::Postgres) GTEST_SKIP() << "the retry of PostgreSQL's aborted transactions";
    const std::string token = sign_up("contended", "pw", 200, 0).token();
    Model address;
    address.wallet = "contended@example.com";
    ASSERT_EQ(post("/updateWallet", address, token, 0).status(), "success");
    const std::int64_t id = account_id(token);

    pqxx::connection holder(server().db());
    pqxx::work hold(holder);
    hold.exec("UPDATE accounts SET memo = memo WHERE id = " + std::to_string(id));
    Answer claimed;
    std::thread claimer([&] { claimed = post("/claimCoin", {}, token, 1); });
    pqxx::connection watcher(server().db());
    bool queued = false;
    for (int i = 0; i < 1000 && !queued; ++i) {
        pqxx::nontransaction look(watcher);
        queued = look.exec1("SELECT count(*) FROM pg_locks WHERE NOT granted")[0].as<int>() > 0;
        if (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hold.commit();
    claimer.join();
    ASSERT_TRUE(queued) << "the claim never waited for the row";
    EXPECT_EQ(claimed.status(), "success");
    EXPECT_EQ(claims_of(id).size(), 1u);
    EXPECT_NE(all_logs().find("claim retried after a serialization failure"), std::string::npos);
}

TEST_P(ThreeInstances, LimitsAndThrottlesHoldAcrossInstances) {
    // Failures counted on one instance throttle the name on the others.
    ASSERT_FALSE(sign_up("guarded", "right", 0, 0).token().empty());
    for (int i = 0; i < 6; ++i) sign_up("guarded", "wrong", 0, static_cast<std::size_t>(i % 3));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(sign_up("guarded", "right", 0, i).message().find("Too many failed sign-ins"),
                  std::string::npos)
            << "instance " << i;
    }
}

TEST_P(ThreeInstances, KillingOneInstanceUnderLoadLosesNoAcknowledgedCredit) {
    constexpr int kAccounts = 24;
    std::vector<std::string> tokens;
    for (int i = 0; i < kAccounts; ++i) {
        tokens.push_back(
            sign_up("load" + std::to_string(i), "pw", 0, static_cast<std::size_t>(i % 3)).token());
        ASSERT_FALSE(tokens.back().empty());
        Model address;
        address.wallet = "load" + std::to_string(i) + "@example.com";
        ASSERT_EQ(post("/updateWallet", address, tokens.back()).status(), "success");
    }
    // Each worker owns some accounts and walks through the proof seconds of the window, so every
    // acknowledged credit is a distinct (account, second); now and then it claims.
    std::mutex acked_mutex;
    std::set<std::pair<std::int64_t, std::int64_t>> acked;  // (account, proof second)
    std::atomic<bool> running{true};
    std::atomic<bool> killed{false};
    std::atomic<int> acked_count{0};
    std::atomic<int> acked_after_kill{0};
    std::atomic<int> failures_after_kill{0};
    const std::int64_t base = unix_now() - kWindow + 10;
    // Every step is a new proof second, and the proof window reaches as far ahead of now as behind:
    // the workers stop on their own before their seconds leave it, should the test's wait run out.
    constexpr int kMaxSteps = 2 * kWindow - 40;
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            for (int step = 0; running && step < kMaxSteps; ++step) {
                const int a = w + 6 * (step % (kAccounts / 6));
                const std::int64_t second = base + step;
                const std::size_t instance = static_cast<std::size_t>((w + step) % 3);
                if (step % 25 == 24) {
                    post("/claimCoin", {}, tokens[a], instance);
                    continue;
                }
                const bool after_kill = killed;
                const Answer reply = post("/rewardPoint", proof_for(30, second), tokens[a], instance);
                if (reply.status() == "success") {
                    {
                        std::lock_guard lock(acked_mutex);
                        acked.insert({account_id(tokens[a]), second});
                    }
                    ++acked_count;
                    if (after_kill) ++acked_after_kill;
                } else if (reply.http == 0 && after_kill) {
                    ++failures_after_kill;  // the killed instance: no answer, nothing acknowledged
                }
            }
        });
    }
    // The kill lands in the middle of the load, whatever the machine's speed: after a number of
    // acknowledged credits, and the load goes on until the killed instance has been tried and the
    // other two have gone on acknowledging.
    const auto wait_for = [](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    EXPECT_TRUE(wait_for([&] { return acked_count >= 60; })) << "the load never got going";
    killed = true;
    server(1).kill_hard();
    EXPECT_TRUE(wait_for([&] { return failures_after_kill >= 6 && acked_after_kill >= 30; }))
        << "after the kill: " << failures_after_kill << " failures, " << acked_after_kill << " acknowledged";
    running = false;
    for (auto& t : workers) t.join();

    EXPECT_GT(acked.size(), 50u);
    EXPECT_GT(failures_after_kill.load(), 0) << "some requests went to the killed instance";
    std::set<std::pair<std::int64_t, std::int64_t>> stored;
    for (const auto& r : query("SELECT account_id, proof_second FROM credits")) stored.insert({r[0], r[1]});
    for (const auto& credit : acked)
        EXPECT_TRUE(stored.count(credit)) << "lost credit of account " << credit.first;
    expect_ledger_balances(*this, query(kLedger));
}

INSTANTIATE_TEST_SUITE_P(Stores, ThreeInstances, ::testing::Values(Store::Sqlite, Store::Postgres),
                         store_name);

}  // namespace
}  // namespace busline::reward
