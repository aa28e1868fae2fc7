// The server against players who do not play: minting points without playing, mass accounts,
// password guessing, slow clients, reused ids and look-alike names. Each runs on both stores.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <thread>

#include "raw_socket.hpp"
#include "server_fixture.hpp"

namespace busline::reward {
namespace {

using namespace busline::reward::testing;
using Ms = std::chrono::duration<double, std::milli>;

class Abuse : public StoreTest {};

TEST_P(Abuse, MintingLoopCreditsOnlyWhatPlayCouldEarn) {
    // Pace: two credits back to back, then one a minute; at most 2000 points a day.
    FixtureSettings settings;
    settings.server["credit_interval_seconds"] = "60";
    settings.server["credit_burst"] = "2";
    settings.server["daily_point_cap"] = "2000";
    start_server(settings);

    // A minting loop: a valid proof for every second of the window.
    struct Case {
        const char* name;
        std::int32_t point;
        std::int64_t expected_score;
    };
    const Case cases[] = {
        {"burst then too soon", 30, 60},
        {"daily cap before the burst ends", 1650, 1650},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("minter-") + std::to_string(c.point);
        const std::string token = sign_up(name, "pw").token();
        ASSERT_FALSE(token.empty());
        const std::int64_t now = unix_now();
        int credited = 0;
        for (std::int64_t s = now - kWindow + 2; s <= now + kWindow - 2; ++s) {
            const Answer reply = post("/rewardPoint", proof_for(c.point, s), token);
            ASSERT_EQ(reply.http, 200) << c.name;
            if (reply.status() == "success") {
                ++credited;
            } else {
                EXPECT_EQ(reply.status(), "failed") << c.name;
            }
        }
        EXPECT_EQ(post("/userInfo", {}, token).score(), c.expected_score) << c.name;
        EXPECT_EQ(credited * c.point, c.expected_score) << c.name;
    }
    const std::string log = server().log();
    EXPECT_NE(log.find(R"("status":200,"outcome":"refused: credit too soon (account)"), std::string::npos);
    EXPECT_NE(log.find(R"("status":200,"outcome":"refused: daily cap reached (account)"), std::string::npos);
}

TEST_P(Abuse, CreditsOutsidePlaysBoundsAreRefusedWithTheirReason) {
    // The shipped pace: 20 s a credit plus 1 s per level number, 20 s of slack.
    FixtureSettings settings;
    settings.server["credit_interval_seconds"] = "20";
    settings.server["credit_seconds_per_level"] = "1";
    settings.server["credit_burst"] = "2";
    start_server(settings);
    const std::int64_t now = unix_now();
    const std::string token = sign_up("player", "pw").token();
    ASSERT_FALSE(token.empty());
    struct Case {
        std::int32_t point;
        const char* outcome;  // in the log line; empty for a credit
    };
    const Case cases[] = {
        {45, "refused: point 45 is no level's reward"},
        {31, "refused: point 31 is no level's reward"},
        {1680, "refused: point 1680 out of range"},
        {0, "refused: point 0 out of range"},
        {-30, "refused: point -30 out of range"},
        {1650, ""},
        // Level 55 takes 75 s at the least: neither it nor level 1 can come again at once.
        {1650, "refused: credit too soon"},
        {30, "refused: credit too soon"},
    };
    std::int64_t second = now - 10;
    for (const auto& c : cases) {
        const Answer reply = post("/rewardPoint", proof_for(c.point, ++second), token);
        ASSERT_EQ(reply.http, 200);
        EXPECT_EQ(reply.status(), *c.outcome ? "failed" : "success") << c.point;
        if (*c.outcome) EXPECT_FALSE(reply.message().empty()) << c.point;
    }
    EXPECT_EQ(post("/userInfo", {}, token).score(), 1650);
    const std::string log = server().log();
    for (const auto& c : cases) {
        if (*c.outcome)
            EXPECT_NE(log.find(std::string(R"("status":200,"outcome":")") + c.outcome), std::string::npos)
                << c.outcome;
    }
    EXPECT_NE(log.find(R"("status":200,"outcome":"refused: credit too soon (account 1))"), std::string::npos)
        << log;
}

TEST_P(Abuse, NewAccountsArePerAddressBoundedAndInitPointCapped) {
    FixtureSettings settings;
    settings.server["accounts_per_address_per_hour"] = "3";
    settings.server["max_init_point"] = "100";
    start_server(settings);
    for (int i = 0; i < 3; ++i) {
        const Answer reply = sign_up("farm" + std::to_string(i), "pw", 500);
        ASSERT_FALSE(reply.token().empty()) << i;
        EXPECT_EQ(reply.score(), 100) << "initPoint is capped by the server's setting";
    }
    const Answer fourth = sign_up("farm3", "pw", 500);
    EXPECT_EQ(fourth.http, 200);
    EXPECT_EQ(fourth.token(), "");
    EXPECT_EQ(fourth.status(), "failed");
    EXPECT_NE(fourth.message().find("Too many new accounts"), std::string::npos) << fourth.message();
    // Signing in to an existing account is not a new account.
    EXPECT_FALSE(sign_up("farm1", "pw").token().empty());
    EXPECT_EQ(query("SELECT COUNT(*), SUM(score) FROM accounts")[0], (std::vector<std::int64_t>{3, 300}));
}

TEST_P(Abuse, DeletedAccountsIdIsNeverReusedAndItsTokenOpensNothing) {
    start_server();
    const std::string old_token = sign_up("leaver", "pw", 0).token();
    const std::int64_t old_id = account_id(old_token);
    ASSERT_GT(old_id, 0);
    // An operator removes the account (the last row, whose id a plain rowid table would reuse).
    exec_sql("DELETE FROM accounts WHERE id = " + std::to_string(old_id));
    const std::string new_token = sign_up("newcomer", "pw2", 40).token();
    const std::int64_t new_id = account_id(new_token);
    EXPECT_GT(new_id, old_id);
    EXPECT_EQ(post("/userInfo", {}, old_token).http, 401);
    EXPECT_EQ(post("/userInfo", {}, new_token).score(), 40);

    // Even an account put back at the old id by hand: a token carries its own account's key.
    exec_sql(
        std::string("INSERT INTO accounts (id, username, password_hash, token_key, score, created_at) ") +
        (GetParam() == Store::Postgres ? "OVERRIDING SYSTEM VALUE " : "") + "VALUES (" +
        std::to_string(old_id) + ", 'impostor', 'x', 'another-key', 5, 0)");
    EXPECT_EQ(post("/userInfo", {}, old_token).http, 401);
}

TEST_P(Abuse, LookAlikeNamesAreTheSameAccountOrRefused) {
    start_server();
    const std::string nfc = "caf\xc3\xa9", nfd = "cafe\xcc\x81";
    const Answer first = sign_up(nfc, "first-pw");
    ASSERT_FALSE(first.token().empty());
    const Answer other = sign_up(nfd, "other-pw");
    EXPECT_EQ(other.token(), "") << "the NFD spelling is the same, taken name";
    const Answer same = sign_up(nfd, "first-pw");
    ASSERT_FALSE(same.token().empty());
    EXPECT_EQ(account_id(same.token()), account_id(first.token()));
    EXPECT_EQ(same.body["data"]["username"], nfc);

    const std::pair<const char*, std::string> refused[] = {
        {"zero-width space", "caf\xe2\x80\x8b\xc3\xa9"},
        {"right-to-left override",
         "\xe2\x80\xae\xc3\xa9"
         "fac"},
        {"bidi isolate",
         "\xe2\x81\xa6"
         "cafe"},
        {"control",
         "caf\x1b"
         "e"},
    };
    for (const auto& [what, name] : refused) {
        const Answer reply = sign_up(name, "pw");
        EXPECT_EQ(reply.token(), "") << what;
        EXPECT_NE(reply.message().find("visible characters"), std::string::npos)
            << what << ": " << reply.message();
    }
    for (const char* blank : {"", " ", "\t \xe2\x80\x83"}) {
        const Answer reply = sign_up("blank-password", blank);
        EXPECT_EQ(reply.token(), "") << "password '" << blank << "'";
        EXPECT_NE(reply.message().find("password"), std::string::npos);
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM accounts")[0][0], 1);
}

// Percentile of a sample, in place.
double percentile(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(q * (v.size() - 1))];
}

TEST_P(Abuse, GuessingIsThrottledAndUserInfoIsAnsweredMeanwhile) {
    FixtureSettings settings;
    // Waits long enough that none ends while the test looks: a 1 s wait counted in whole seconds
    // can end a moment after it began, and the checks below raced it on a loaded machine.
    settings.server["signin_first_wait_seconds"] = "600";
    settings.server["signin_free_failures"] = "5";
    settings.server["signin_address_free_failures"] = "100000";
    settings.server["hash_parallel"] = "1";
    settings.server["hash_queue"] = "4";
    // The real Argon2id cost, so the guesses do load the cores.
    start_server(settings, 1,
                 {"--pwhash-opslimit", std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE),
                  "--pwhash-memlimit", std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE)});
    const std::string victim = sign_up("victim", "the-real-password").token();
    const std::string reader = sign_up("reader", "reader-pw").token();
    ASSERT_FALSE(victim.empty());
    ASSERT_FALSE(reader.empty());

    constexpr int kGuesses = 200, kGuessers = 20;
    std::atomic<int> next{0};
    std::atomic<bool> guessing{true};
    std::vector<double> latencies;
    std::thread info([&] {
        httplib::Client client("127.0.0.1", server().port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        while (guessing) {
            const auto t0 = std::chrono::steady_clock::now();
            const auto res = client.Post("/userInfo", {{"Authorization", "JWT " + reader}}, Model{}.dump(),
                                         "application/json");
            latencies.push_back(Ms(std::chrono::steady_clock::now() - t0).count());
            ASSERT_TRUE(res && res->status == 200);
        }
    });
    std::vector<std::thread> guessers;
    for (int g = 0; g < kGuessers; ++g) {
        guessers.emplace_back([&] {
            for (int i = next++; i < kGuesses; i = next++) {
                const Answer reply = sign_up("victim", "guess-" + std::to_string(i));
                EXPECT_EQ(reply.token(), "");
            }
        });
    }
    for (auto& t : guessers) t.join();
    guessing = false;
    info.join();

    // Now the name waits: a late guess is hashed only while free failures are left (the storm's
    // guesses were mostly turned away busy, unhashed), then every one is refused before hashing.
    int late_throttled = 0;
    for (int i = 0; i < 10; ++i) {
        const Answer reply = sign_up("victim", "late-guess-" + std::to_string(i));
        late_throttled += reply.message().find("Too many failed sign-ins") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(late_throttled, 10 - 6);
    const std::string log = server().log();
    std::size_t hashed = 0;
    for (std::size_t at = 0;
         (at = log.find("refused: name taken or wrong password", at)) != std::string::npos; ++at)
        ++hashed;
    // Free failures and the one that starts the wait, plus the guesses already past the check when
    // the wait began (at most the hashing slots and their queue).
    EXPECT_LE(hashed, 5u + 1 + 1 + 4) << log;
    EXPECT_NE(log.find("refused: password hashing busy"), std::string::npos);
    // The backoff holds even for the right password until it ends.
    const Answer right = sign_up("victim", "the-real-password");
    EXPECT_EQ(right.token(), "");
    EXPECT_NE(right.message().find("Too many failed sign-ins"), std::string::npos) << right.message();

    // The reads went on throughout (their latency figures are in the benchmark): none waited for
    // the hashing, which without its own bounded pool held every request thread for seconds.
    ASSERT_GE(latencies.size(), 10u);
    EXPECT_LT(percentile(latencies, 1.0), 1000.0) << latencies.size() << " /userInfo requests";
}

TEST_P(Abuse, AddressThrottleStopsGuessingAcrossManyNames) {
    FixtureSettings settings;
    settings.server["signin_address_free_failures"] = "10";
    start_server(settings);
    for (int i = 0; i < 30; ++i)
        ASSERT_FALSE(sign_up("member" + std::to_string(i), "pw" + std::to_string(i)).token().empty());
    int throttled = 0;
    for (int i = 0; i < 30; ++i) {
        const Answer reply = sign_up("member" + std::to_string(i), "wrong");
        if (reply.message().find("Too many failed sign-ins") != std::string::npos) ++throttled;
    }
    // Ten free failures, the eleventh starts a wait of 1 s, then 2 s: waits end on whole seconds
    // of the server's clock, so one or two more guesses may slip through between them.
    EXPECT_LE(throttled, 30 - 11);
    EXPECT_GE(throttled, 30 - 13);
}

TEST_P(Abuse, TheOwnerSignsInAfterAThousandGuessesAtTheirName) {
    FixtureSettings settings;
    settings.server["trust_forwarded_for"] = "true";
    settings.server["signin_free_failures"] = "5";
    settings.server["signin_name_free_failures"] = "20";
    // Waits long enough that none ends while the test looks: a 1 s wait counted in whole seconds
    // can end a moment after it began, and the checks below raced it on a loaded machine.
    settings.server["signin_first_wait_seconds"] = "600";
    settings.server["signin_address_free_failures"] = "1000000";
    start_server(settings);
    // The owner signed up on the phone at home, and used the account from work later.
    const std::string token = sign_up_from("10.0.0.1", "owner", "the-owners-password").token();
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(post_from("10.0.0.2", "/userInfo", {}, token).http, 200);

    // 1,000 guesses at the name from 100 addresses, 10 each, 8 at a time.
    std::atomic<int> next{0}, throttled{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 8; ++g) {
        guessers.emplace_back([&] {
            for (int i = next++; i < 1000; i = next++) {
                const Answer reply = sign_up_from("172.16.0." + std::to_string(i % 100 + 1), "owner",
                                                  "guess-" + std::to_string(i));
                EXPECT_EQ(reply.token(), "");
                if (reply.message().find("Too many failed sign-ins") != std::string::npos) ++throttled;
            }
        });
    }
    for (auto& t : guessers) t.join();
    const std::string log = server().log();
    std::size_t hashed = 0;
    for (std::size_t at = 0;
         (at = log.find("refused: name taken or wrong password", at)) != std::string::npos; ++at)
        ++hashed;
    // The per-name limit slowed the strangers: 20 free failures, then waits doubling from 1 s
    // (a few slip between whole seconds, and up to 8 were past the check when a wait began).
    EXPECT_LE(hashed, 20u + 8 + 12) << log;
    EXPECT_EQ(static_cast<std::size_t>(throttled.load()) + hashed, 1000u);
    EXPECT_NE(log.find("refused: sign-in throttled (name)"), std::string::npos);

    // The owner's devices are not slowed by any of it: both addresses that held the token sign in
    // at once, with the right password, and the account is the same.
    for (const char* home : {"10.0.0.1", "10.0.0.2"}) {
        const Answer back = sign_up_from(home, "owner", "the-owners-password");
        EXPECT_EQ(back.status(), "success") << home << ": " << back.message();
        ASSERT_FALSE(back.token().empty()) << home;
        EXPECT_EQ(account_id(back.token()), account_id(token));
    }
    // A device that never held the token is a stranger too: it waits with them, even with the
    // right password (a new phone signs in once the wait is over).
    const Answer fresh = sign_up_from("192.168.7.7", "owner", "the-owners-password");
    EXPECT_EQ(fresh.token(), "");
    EXPECT_NE(fresh.message().find("Too many failed sign-ins"), std::string::npos) << fresh.message();

    // The owner's own typos still count, per name and address: after five, the sixth waits.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sign_up_from("10.0.0.1", "owner", "typo").message().find("Too many"), std::string::npos)
            << i;
    (void)sign_up_from("10.0.0.1", "owner", "typo");
    EXPECT_NE(
        sign_up_from("10.0.0.1", "owner", "the-owners-password").message().find("Too many failed sign-ins"),
        std::string::npos);
    // ...while the owner's other device is untouched by them.
    EXPECT_FALSE(sign_up_from("10.0.0.2", "owner", "the-owners-password").token().empty());
}

TEST_P(Abuse, SlowClientsCannotHoldTheServer) {
    FixtureSettings settings;
    settings.server["request_deadline_seconds"] = "2";
    settings.server["max_connections_per_address"] = "4";
    start_server(settings);
    const std::string token = sign_up("patient", "pw").token();
    ASSERT_FALSE(token.empty());

    // 100 slow clients, each from its own address, each having sent part of a request.
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        const int fd = connect_from("127.0.1." + std::to_string(i + 1), server().port());
        ASSERT_GE(fd, 0);
        const std::string partial = "POST /userInfo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n";
        ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(partial.size()));
        slow.push_back(fd);
    }
    // One address trying to hold more than its share is cut off at once.
    std::vector<int> greedy;
    for (int i = 0; i < 10; ++i) greedy.push_back(connect_from("127.0.2.1", server().port()));
    int cut = 0;
    for (int fd : greedy) cut += fd < 0 || closed_within(fd, 300) ? 1 : 0;
    EXPECT_EQ(cut, 10 - 4);

    // A player's request is answered at once meanwhile, a few times over while the slow ones trickle.
    for (int round = 0; round < 3; ++round) {
        for (int fd : slow) (void)::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        const auto t0 = std::chrono::steady_clock::now();
        const Answer info = post("/userInfo", {}, token);
        EXPECT_EQ(info.http, 200);
        EXPECT_LT(Ms(std::chrono::steady_clock::now() - t0).count(), 1000.0) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The deadline is for the whole request: a trickle of bytes does not extend it.
    int ended = 0;
    for (int fd : slow) ended += closed_within(fd, 3000) ? 1 : 0;
    EXPECT_EQ(ended, 100);
    for (int fd : slow) ::close(fd);
    for (int fd : greedy)
        if (fd >= 0) ::close(fd);
}

TEST_P(Abuse, WhoeverFillsTheServerLosesConnectionsNotThePlayer) {
    FixtureSettings settings;
    settings.server["max_connections"] = "100";
    settings.server["max_connections_per_address"] = "32";
    settings.server["request_deadline_seconds"] = "60";
    start_server(settings);
    const std::string token = sign_up("crowded", "pw").token();
    ASSERT_FALSE(token.empty());

    // 500 slow connections from 50 addresses, each with part of a request: five times what the
    // server holds.
    std::vector<int> slow;
    for (int i = 0; i < 500; ++i) {
        const int fd = connect_from("127.0.3." + std::to_string(i % 50 + 1), server().port());
        ASSERT_GE(fd, 0);
        const std::string partial = "POST /userInfo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n";
        (void)::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    // The slow ones beyond the server's share are closed, not left hanging. The server takes
    // them in on its own time: the player comes once it has (waiting on the closes, bounded).
    std::vector<bool> gone(slow.size(), false);
    int closed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (closed < 500 - 100 && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t k = 0; k < slow.size(); ++k)
            if (!gone[k] && closed_within(slow[k], 1)) gone[k] = true, ++closed;
    }
    EXPECT_GE(closed, 500 - 100);
    // A player on a fresh connection each time is served every time: room is made by closing a
    // connection of an address holding the most.
    std::vector<int> statuses;
    for (int i = 0; i < 20; ++i) statuses.push_back(post("/userInfo", {}, token).http);
    EXPECT_EQ(statuses, std::vector<int>(20, 200)) << server().log().substr(0, 3000);
    for (int fd : slow) ::close(fd);
    httplib::Client admin("127.0.0.1", server().admin_port());
    const auto metrics = admin.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->body.find("busline_connections_evicted_total 0\n"), std::string::npos)
        << metrics->body;
}

INSTANTIATE_TEST_SUITE_P(Stores, Abuse, ::testing::Values(Store::Sqlite, Store::Postgres), store_name);

// An account file from the first release: its schema, an account and a token without a key.
TEST(SqliteMigration, OldFilesKeepTheirAccountsAndTokensAndStopReusingIds) {
    ASSERT_GE(sodium_init(), 0);
    ServerProcess server;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((server.dir() / "reward.sqlite").c_str(), &db), SQLITE_OK);
        const char* old_schema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
  score INTEGER NOT NULL DEFAULT 0 CHECK (score >= 0 AND score <= 2147483647),
  wallet TEXT NOT NULL DEFAULT '', memo TEXT NOT NULL DEFAULT '', last_claimed INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE credits (account_id INTEGER NOT NULL REFERENCES accounts(id), proof_second INTEGER NOT NULL,
  point INTEGER NOT NULL CHECK (point > 0), created_at INTEGER NOT NULL, PRIMARY KEY (account_id, proof_second));
CREATE TABLE claims (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
  method TEXT NOT NULL CHECK (method IN ('coin', 'paypal')), amount INTEGER NOT NULL CHECK (amount > 0),
  wallet TEXT NOT NULL, memo TEXT NOT NULL, created_at INTEGER NOT NULL, paid_at INTEGER);
CREATE INDEX claims_by_account ON claims(account_id);
INSERT INTO accounts (id, username, password_hash, score, wallet, created_at) VALUES
  (1, 'first', 'x', 10, '', 1), (2, 'veteran', 'x', 270, 'vet@example.com', 1);
-- Typed with a combining accent; and a pair whose NFC forms collide.
INSERT INTO accounts (id, username, password_hash, score, created_at) VALUES
  (5, 'zoe' || char(776) || '-nfd', 'x', 1, 1),
  (6, 'jose' || char(769), 'x', 1, 1), (7, 'jos' || char(233), 'x', 1, 1);
INSERT INTO credits VALUES (2, 100, 270, 1);
)sql";
        ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_TRUE(server.start()) << server.log();
    const TokenSigner signer(load_or_create_key(server.key_file()).key);
    const std::int64_t now = unix_now();
    httplib::Client client("127.0.0.1", server.port());
    const auto info = [&](const std::string& token) {
        return client.Post("/userInfo", {{"Authorization", "JWT " + token}}, "{}", "application/json");
    };
    // The first release's token (no key) still opens its own account, with its balance and address.
    const auto old = info(signer.issue({2, "", now, now + 3600}));
    ASSERT_TRUE(old);
    ASSERT_EQ(old->status, 200);
    EXPECT_EQ(json::parse(old->body)["data"]["score"], 270);
    EXPECT_EQ(json::parse(old->body)["data"]["wallet"], "vet@example.com");

    const auto reg = client.Post("/register", R"({"username":"newer","password":"pw"})", "application/json");
    ASSERT_TRUE(reg);
    const std::string token = json::parse(reg->body).value("token", "");
    const auto claims = signer.verify(token, now);
    ASSERT_TRUE(std::holds_alternative<TokenClaims>(claims));
    const std::int64_t id = std::get<TokenClaims>(claims).account_id;
    EXPECT_EQ(id, 8);
    EXPECT_FALSE(std::get<TokenClaims>(claims).account_key.empty());
    ASSERT_EQ(server.stop(), 0);

    // Old names are stored in NFC now, unless that form was taken.
    const auto names = [&] {
        std::map<std::int64_t, std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open((server.dir() / "reward.sqlite").c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, username FROM accounts", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out[sqlite3_column_int64(st, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }();
    EXPECT_EQ(names.at(5), "zo\xc3\xab-nfd");
    EXPECT_EQ(names.at(6), "jose\xcc\x81");
    EXPECT_EQ(names.at(7), "jos\xc3\xa9");

    // Deleting the newest account no longer frees its id; restarting migrates nothing twice.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.dir() / "reward.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM accounts WHERE id = 8", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(server.start()) << server.log();
    httplib::Client again("127.0.0.1", server.port());
    const auto next = again.Post("/register", R"({"username":"newest","password":"pw"})", "application/json");
    ASSERT_TRUE(next);
    const auto next_claims = signer.verify(json::parse(next->body).value("token", ""), now);
    ASSERT_TRUE(std::holds_alternative<TokenClaims>(next_claims));
    EXPECT_EQ(std::get<TokenClaims>(next_claims).account_id, 9);
    const auto still =
        again.Post("/userInfo", {{"Authorization", "JWT " + signer.issue({2, "", now, now + 3600})}}, "{}",
                   "application/json");
    ASSERT_TRUE(still);
    EXPECT_EQ(json::parse(still->body)["data"]["score"], 270);
}

}  // namespace
}  // namespace busline::reward
