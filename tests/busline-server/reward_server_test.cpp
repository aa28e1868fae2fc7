// The reward server as the game meets it: a real busline-server process on a free loopback port,
// spoken to over HTTP, once on each store: a SQLite file and a PostgreSQL database of a cluster
// the tests start themselves (one per test binary, a fresh database per test).
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "account_store.hpp"
#include "protocol/reward/proof.hpp"
#include "server_fixture.hpp"
#include "sqlite_account_store.hpp"
#include "token_signer.hpp"

namespace busline::reward {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace busline::reward::testing;

// Drives one server per test through the HTTP helpers of StoreTest and checks the outcome on two
// sides: the reply the game would read, and the claim rows or token key read from the store opened
// beside the server. Most tests sign up first, because the token in that reply carries the account
// through the later posts. A refusal by the game's rules still answers HTTP 200 with a non-success
// status and a message, while bad tokens, bodies and paths get 401, 400, 413 or 404. The last test
// stands outside the fixture and runs its own server processes, since it needs to stop, copy and
// misconfigure them.
class RewardServer : public StoreTest {
  protected:
    // Starts one server with the fixture's default settings. A fatal failure in SetUp makes
    // GoogleTest skip the test body, so the tests can use server() without checking it.
    void SetUp() override { start_server(); }
};

TEST_P(RewardServer, RegisterCapsInitPointAndLetsTheSamePlayerBackIn) {
    struct Case {
        std::int32_t init_point, expected_score;
    };
    // 499 and 500 lie on either side of the cap, 750 is cut to 500, and -20 is raised to 0 rather
    // than taken from the balance.
    const Case cases[] = {{0, 0}, {499, 499}, {500, 500}, {750, 500}, {-20, 0}};
    for (const auto& c : cases) {
        // The points are part of the name, so each case opens its own account; a shared name would
        // reach the first account again and its points would not be credited. "cap750" is used
        // again below.
        const std::string name = "cap" + std::to_string(c.init_point);
        const Answer reg = sign_up(name, "pw-" + name, c.init_point);
        ASSERT_EQ(reg.http, 200);
        EXPECT_EQ(reg.status(), "success");
        ASSERT_FALSE(reg.token().empty()) << name;
        const Answer info = post("/userInfo", {}, reg.token());
        // score() gives -1 when the reply has no data, so the cases that expect 0 cannot pass on a
        // missing answer.
        EXPECT_EQ(info.score(), c.expected_score) << name;
        EXPECT_EQ(info.body["data"]["username"], name);
    }

    // Signing up again with the right password (a reinstall) reaches the same account; the
    // carried-over points are not credited a second time.
    const Answer again = sign_up("cap750", "pw-cap750", 500);
    ASSERT_FALSE(again.token().empty());
    // Compares account ids, not token strings, because each token carries its own issue time. The
    // second sign-up here leaves initPoint at 0 and must still reach the same account.
    EXPECT_EQ(account_id(again.token()), account_id(sign_up("cap750", "pw-cap750").token()));
    EXPECT_EQ(post("/userInfo", {}, again.token()).score(), 500);

    // A taken name with another password, or unusable input: no token and a message to show.
    const std::pair<std::string, std::string> refused[] = {
        {"cap750", "not-the-password"}, {"   ", "pw"}, {"nopassword", ""}, {std::string(65, 'n'), "pw"}};
    for (const auto& [name, password] : refused) {
        const Answer reply = sign_up(name, password);
        EXPECT_EQ(reply.http, 200) << name;
        EXPECT_EQ(reply.token(), "") << name;
        EXPECT_NE(reply.status(), "success") << name;
        EXPECT_FALSE(reply.message().empty()) << name;
    }
    EXPECT_EQ(post("/userInfo", {}, again.token()).score(), 500) << "a refused sign-up changes nothing";
}

TEST_P(RewardServer, EveryBadTokenGets401OnEveryAuthenticatedEndpoint) {
    const std::string valid = sign_up("tokens", "pw-tokens").token();
    ASSERT_FALSE(valid.empty());
    const std::int64_t id = account_id(valid);
    const TokenSigner real = signer();
    // The account's stored token key goes into the tokens built below, so each of them can differ
    // from a good one in a single respect.
    const std::string key = store().find_by_id(id)->token_key;
    // The forged token carries the right id, account key and times, which leaves the signature as
    // the only ground for refusing it.
    const TokenSigner forger(std::vector<unsigned char>(32, 0x5a));
    const std::int64_t now = unix_now();
    std::string flipped = valid;
    // Changes the character before the last: in unpadded base64url the final character can hold
    // unused bits, and a change there might decode to the same signature. Choosing 'B' when an 'A'
    // is already there ensures a real change.
    flipped[flipped.size() - 2] = flipped[flipped.size() - 2] == 'A' ? 'B' : 'A';

    // The second member is the whole Authorization header, which is why post_raw is used and not
    // post, which adds "JWT " itself. An empty string sends no header at all.
    const std::pair<std::string, std::string> bad[] = {
        {"missing", ""},
        {"empty token", "JWT "},
        {"wrong scheme", "Bearer " + valid},
        {"not a token", "JWT not.a.token"},
        {"flipped signature", "JWT " + flipped},
        {"forged with another key", "JWT " + forger.issue({id, key, now, now + 3600})},
        {"expired", "JWT " + real.issue({id, key, now - 7200, now - 3600})},
        {"unknown account", "JWT " + real.issue({id + 100000, key, now, now + 3600})},
        {"no account key", "JWT " + real.issue({id, "", now, now + 3600})},
        {"another account key", "JWT " + real.issue({id, key + "x", now, now + 3600})},
    };
    for (const char* path : {"/userInfo", "/rewardPoint", "/updateWallet", "/claimCoin", "/claimPaypal"}) {
        for (const auto& [name, authorization] : bad) {
            EXPECT_EQ(post_raw(path, Model{}.dump(), authorization).http, 401) << path << " with " << name;
        }
        // The control for the loop above: the same path and body get past the token check with a
        // good token. Another refusal is fine here, as a claim on a zero balance gets one.
        EXPECT_NE(post_raw(path, Model{}.dump(), "JWT " + valid).http, 401)
            << path << " with the valid token";
    }
    EXPECT_EQ(post("/userInfo", {}, valid).score(), 0) << "no bad request reached the account";
}

TEST_P(RewardServer, RewardPointCreditsOnlyAValidProofAndOnlyOnce) {
    const std::string token = sign_up("credits", "pw-credits").token();
    ASSERT_FALSE(token.empty());
    // Read once so that all the proofs are offsets from the same second. Apart from the deliberate
    // repeat, each case has its own second, so no refusal can come from a second already used.
    const std::int64_t now = unix_now();
    Model wrong_sepo = proof_for(30, now - 3);
    // seti still fits the second, so only the proof of the points is wrong.
    wrong_sepo.sepo += 1;
    Model point_changed = proof_for(30, now - 4);
    point_changed.point = 60;  // proof made for 30
    struct Case {
        const char* name;
        Model body;
        bool credited;
    };
    // Order matters: the second case repeats the first after it was credited. The time cases keep
    // 5 seconds from the edges: with a window of 300, now - 295 stays acceptable and now + 305
    // stays too far ahead unless the run takes about that long to reach them.
    const Case cases[] = {
        {"valid", proof_for(30, now), true},
        {"same proof again", proof_for(30, now), false},
        {"valid, one second earlier", proof_for(60, now - 1), true},
        {"most points a level gives", proof_for(1650, now - 2), true},
        {"wrong sepo", wrong_sepo, false},
        {"point changed after proving", point_changed, false},
        {"time too old", proof_for(30, now - kWindow - 5), false},
        {"time too far ahead", proof_for(30, now + kWindow + 5), false},
        {"time near the old edge", proof_for(90, now - kWindow + 5), true},
        {"zero points", proof_for(0, now - 6), false},
        {"negative points", proof_for(-30, now - 7), false},
        {"more than a level gives", proof_for(1651, now - 8), false},
    };
    std::int64_t expected = 0;
    for (const auto& c : cases) {
        const Answer reply = post("/rewardPoint", c.body, token);
        ASSERT_EQ(reply.http, 200) << c.name;
        EXPECT_EQ(reply.status() == "success", c.credited) << c.name << ": " << reply.message();
        if (c.credited) expected += c.body.point;
        // A refusal must report the unchanged balance too. The total runs 30, 30, 90, 1740, stays
        // there through the refusals, and ends at 1830 after the 90-point case.
        EXPECT_EQ(reply.score(), expected) << c.name;
        if (!c.credited) {
            EXPECT_FALSE(reply.message().empty()) << c.name;
        }
    }
    EXPECT_EQ(post("/userInfo", {}, token).score(), 30 + 60 + 1650 + 90);
}

TEST_P(RewardServer, FiftyConcurrentClaimsOnOneAccountPayExactlyOnce) {
    const std::string token = sign_up("racer", "pw-racer", 500).token();
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(post("/rewardPoint", proof_for(30, unix_now()), token).status(), "success");
    Model address;
    // Saved beforehand because the racing claims send an empty wallet. Both routes then pay this
    // address, so the checks below hold whichever route wins.
    address.wallet = "racer@example.com";
    ASSERT_EQ(post("/updateWallet", address, token).status(), "success");

    constexpr int kClaims = 50;
    // Holds each thread until all 50 have arrived, so the posts overlap instead of running one by
    // one as the threads are created.
    std::latch go(kClaims);
    // Sized before the threads start: each writes only its own element, which needs no lock, and
    // the elements are read after the joins.
    std::vector<Answer> replies(kClaims);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClaims; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            // Both payout routes race for the same balance.
            replies[i] = post(i % 2 == 0 ? "/claimCoin" : "/claimPaypal", {}, token);
        });
    }
    for (auto& t : threads) t.join();

    int paid = 0;
    for (const Answer& r : replies) {
        ASSERT_EQ(r.http, 200);
        if (r.status() == "success") {
            ++paid;
        } else {
            EXPECT_FALSE(r.message().empty());
        }
    }
    EXPECT_EQ(paid, 1);
    // Read from the store and not from the replies, so a second payout would show even if its
    // reply said it was refused. The one claim takes the whole balance, 500 + 30 = 530.
    const auto claims = claims_of(account_id(token));
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].amount, 530);
    EXPECT_EQ(claims[0].wallet, "racer@example.com");
    EXPECT_EQ(post("/userInfo", {}, token).score(), 0);
}

TEST_P(RewardServer, ClaimsNeedABalanceAndAnAddress) {
    const std::string empty = sign_up("broke", "pw-broke", 0).token();
    Model typed;
    typed.wallet = "bnb1qqqexchange";
    typed.memo = "777";
    // The request carries an address, so the missing balance is the only reason left to refuse it.
    const Answer zero = post("/claimCoin", typed, empty);
    EXPECT_EQ(zero.http, 200);
    EXPECT_NE(zero.status(), "success");
    EXPECT_NE(zero.message().find("no points"), std::string::npos) << zero.message();

    const std::string rich = sign_up("noaddress", "pw-noaddress", 120).token();
    // This account has points but no saved address, and the empty record types none, so both
    // routes must refuse and leave the 120 for the paid claim below.
    for (const char* path : {"/claimPaypal", "/claimCoin"}) {
        const Answer reply = post(path, {}, rich);
        EXPECT_NE(reply.status(), "success") << path;
        EXPECT_NE(reply.message().find("payout address"), std::string::npos)
            << path << ": " << reply.message();
    }
    EXPECT_EQ(post("/userInfo", {}, rich).score(), 120) << "a refused claim keeps the balance";

    // "/claimCoin" pays the address typed on the screen even when none was saved.
    const Answer paid = post("/claimCoin", typed, rich);
    EXPECT_EQ(paid.status(), "success") << paid.message();
    EXPECT_EQ(paid.score(), 0);
    const auto claims = claims_of(account_id(rich));
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].method, ClaimMethod::Coin);
    EXPECT_EQ(claims[0].amount, 120);
    EXPECT_EQ(claims[0].wallet, "bnb1qqqexchange");
    EXPECT_EQ(claims[0].memo, "777");
    EXPECT_TRUE(claims_of(account_id(empty)).empty());
}

TEST_P(RewardServer, UpdateWalletStoresTheAddressThatUserInfoShowsAndPaypalPays) {
    const std::string token = sign_up("payee", "pw-payee", 40).token();
    Model blank;
    // Spaces alone count as no address.
    blank.wallet = "   ";
    const Answer refused = post("/updateWallet", blank, token);
    EXPECT_NE(refused.status(), "success");
    EXPECT_FALSE(refused.message().empty());

    Model address;
    // The surrounding spaces are trimmed before saving: the reply to "/userInfo" and the claim
    // must both show the bare address.
    address.wallet = "  payee@example.com ";
    address.memo = "";
    const Answer saved = post("/updateWallet", address, token);
    EXPECT_EQ(saved.status(), "success");
    EXPECT_FALSE(saved.message().empty());
    const Answer info = post("/userInfo", {}, token);
    EXPECT_EQ(info.body["data"]["wallet"], "payee@example.com");
    EXPECT_EQ(info.body["data"]["username"], "payee");
    EXPECT_EQ(info.score(), 40);

    // Sends no wallet, so the address in the claim can only be the saved one.
    ASSERT_EQ(post("/claimPaypal", {}, token).status(), "success");
    const auto claims = claims_of(account_id(token));
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].method, ClaimMethod::Paypal);
    EXPECT_EQ(claims[0].wallet, "payee@example.com");
}

TEST_P(RewardServer, ReplyHasEveryMemberAndBadBodiesAreRefused) {
    const std::string token = sign_up("bodies", "pw-bodies", 10).token();
    // Missing members read empty, unknown ones are ignored.
    const Answer lenient = post_raw("/userInfo", R"({"extra":[1,2]})", "JWT " + token);
    ASSERT_EQ(lenient.http, 200);
    for (const char* member : {"status", "statusCode", "message", "token", "data"}) {
        EXPECT_TRUE(lenient.body.contains(member)) << member;
    }
    for (const char* member : {"username", "password", "wallet", "memo", "score", "point", "lastClaimed",
                               "sepo", "seti", "textInfo", "initPoint"}) {
        EXPECT_TRUE(lenient.body["data"].contains(member)) << member;
    }
    // The member is present but empty: the reply keeps the full shape of the record without giving
    // the password back.
    EXPECT_EQ(lenient.body["data"]["password"], "");

    // 4294967296 is 2^32, which would wrap to 0 in 32 bits if it were not refused. Inside a raw
    // string \xff stays as typed, a backslash escape that JSON does not have. The 20000-letter
    // wallet is well-formed JSON, so its size alone earns the 413.
    const std::pair<std::string, int> bodies[] = {
        {"not json", 400},
        {"[1,2]", 400},
        {R"({"point":"30"})", 400},
        {R"({"point":4294967296})", 400},
        {R"({"wallet":"\xff\xfe"})", 400},
        {R"({"wallet":")" + std::string(20000, 'w') + R"("})", 413},
    };
    for (const auto& [body, status] : bodies) {
        EXPECT_EQ(post_raw("/updateWallet", body, "JWT " + token).http, status) << body.substr(0, 40);
    }
    EXPECT_EQ(post_raw("/nowhere", "{}").http, 404);
    EXPECT_EQ(post("/userInfo", {}, token).body["data"]["wallet"], "") << "no bad body changed the account";
}

TEST_P(RewardServer, LogNamesEndpointAndOutcomeButNeverTokenOrPassword) {
    // Distinctive enough that finding it in the log could not be a chance match with other text.
    const std::string password = "secret-Pa55word-for-log";
    const std::string token = sign_up("logged", password, 0).token();
    ASSERT_FALSE(token.empty());
    post("/rewardPoint", proof_for(30, unix_now()), token);
    post("/claimPaypal", {}, token);
    const std::string log = server().log();
    // The searched text stops inside the outcome string, without its closing quote, so the server
    // may add detail after these words.
    EXPECT_NE(log.find(R"("path":"/register","status":200,"outcome":"created account)"), std::string::npos)
        << log;
    EXPECT_NE(log.find(R"("path":"/rewardPoint","status":200,"outcome":"credited 30)"), std::string::npos);
    EXPECT_NE(log.find(R"("path":"/claimPaypal","status":200,"outcome":"refused paypal: no address)"),
              std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    // The signature is the part after the last dot. Looking for it alone catches a log line that
    // holds only a piece of the token, which the search for the whole token would miss.
    EXPECT_EQ(log.find(token.substr(token.rfind('.') + 1)), std::string::npos) << "not even the signature";
    // Every line on stderr is one JSON object (stdout, in the same file here, has the two
    // "listening on" lines).
    std::istringstream lines(log);
    int objects = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("listening on ") != std::string::npos) continue;
        // With exceptions off, a line that is not JSON parses to a discarded value, for which
        // is_object() is false, so the check below fails and prints the line instead of throwing.
        const json parsed = json::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object() && parsed.contains("time")) << line;
        ++objects;
    }
    // Without a minimum the loop would also pass on an empty log.
    EXPECT_GE(objects, 4);
}

TEST(RewardServerStart, KeepsItsKeyAcrossRestartsAndRefusesBadSettingsOrKeys) {
    // libsodium returns 0 on the first call, 1 when already initialised and -1 on failure, so any
    // value from 0 up will do.
    ASSERT_GE(sodium_init(), 0);
    ServerProcess first;
    ASSERT_TRUE(first.start()) << first.log();
    struct stat st {};
    ASSERT_EQ(::stat((first.dir() / "token.key").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    httplib::Client client("127.0.0.1", first.port());
    const auto reg = client.Post("/register", R"({"username":"keeper","password":"pw","initPoint":7})",
                                 "application/json");
    ASSERT_TRUE(reg);
    const std::string token = json::parse(reg->body).value("token", "");
    ASSERT_FALSE(token.empty());
    // Stopped before its files are copied: a clean close lets SQLite fold its write-ahead log into
    // the database, and only the main file is copied below.
    ASSERT_EQ(first.stop(), 0);

    // Same folder, same key: the token issued before the restart still works.
    ServerProcess second;
    // Each process has its own folder, so both files must be in place before start(); otherwise
    // the second server would begin with neither the key nor the account.
    std::filesystem::copy(first.dir() / "token.key", second.dir() / "token.key");
    std::filesystem::copy(first.dir() / "reward.sqlite", second.dir() / "reward.sqlite");
    ASSERT_TRUE(second.start()) << second.log();
    httplib::Client client2("127.0.0.1", second.port());
    const auto info =
        client2.Post("/userInfo", {{"Authorization", "JWT " + token}}, "{}", "application/json");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    EXPECT_EQ(json::parse(info->body)["data"].value("score", -1), 7);

    ServerProcess short_key;
    // The temporary stream closes at the end of this statement, so the 16 bytes are on disk before
    // the server looks for its key. It must exit with 2 and not replace the short key.
    std::ofstream(short_key.dir() / "token.key") << std::string(16, 'k');
    EXPECT_EQ(short_key.run_until_exit(), 2);
    EXPECT_NE(short_key.log().find("at least 32"), std::string::npos) << short_key.log();

    struct Broken {
        const char* table;
        const char* key;
        const char* value;  // nullptr: leave the key out
        const char* expected;
    };
    // Values go in as written, quotes included, so "30" in quotes is a string where an integer is
    // wanted. 600 is exactly twice kWindow (300), the largest value that "greater than twice"
    // still refuses.
    const Broken broken[] = {
        {"reward", "seti_addend", nullptr, "[reward] seti_addend is missing"},
        {"server", "token_lifetime_days", "\"30\"", "[server] token_lifetime_days must be an integer"},
        {"reward", "seti_modulus", "600", "[reward] seti_modulus must be greater than twice"},
        {"server", "token_secret_file", "\"\"", "[server] token_secret_file must be a non-empty string"},
    };
    for (const auto& b : broken) {
        // Fresh settings for each case, so exactly one of them is broken at a time.
        FixtureSettings settings;
        // Must be a reference: a copy would take the change and leave the settings passed to the
        // process intact.
        auto& table = std::string(b.table) == "reward" ? settings.reward : settings.server;
        if (b.value == nullptr)
            table.erase(b.key);
        else
            table[b.key] = b.value;
        ServerProcess process(settings);
        EXPECT_EQ(process.run_until_exit(), 2) << b.key;
        EXPECT_NE(process.log().find(b.expected), std::string::npos) << process.log();
    }
}

// Runs every TEST_P above once per store, with store_name ending each test's name in "sqlite" or
// "postgres".
INSTANTIATE_TEST_SUITE_P(Stores, RewardServer, ::testing::Values(Store::Sqlite, Store::Postgres), store_name);

}  // namespace
}  // namespace busline::reward
