// The reward wire as both ends speak it: bodies the game encodes, read by the server's service, and
// the service's replies read by the game. The golden strings are the bytes on the wire today; the
// device's stored data and every peer out there rely on them, so a change here is a change of the
// protocol, never a refactoring.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "game/reward/ServerResponse.hpp"
#include "game/reward/UserModel.hpp"
#include "password_hasher.hpp"
#include "reward_service.hpp"
#include "sqlite_account_store.hpp"
#include "token_signer.hpp"

namespace {

namespace fs = std::filesystem;
using busline::reward::PasswordHasher;
using busline::reward::RewardService;
using busline::reward::ServiceConfig;
using busline::reward::SqliteAccountStore;
using busline::reward::TokenSigner;
using game::ServerResponse;
using game::UserModel;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr const char* kDevice = "192.0.2.7";

// The service over a real SQLite file, a fixed clock and the cheapest password hashing.
class RewardWire : public ::testing::Test {
  protected:
    RewardWire()
        : dir_(fs::temp_directory_path() / ("busline-wire-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          store_((fs::remove_all(dir_), fs::create_directories(dir_), dir_ / "accounts.db"), 1),
          tokens_(std::vector<unsigned char>(32, 0x5a)),
          passwords_(PasswordHasher::min_opslimit(), PasswordHasher::min_memlimit(), 1),
          service_(store_, tokens_, passwords_, config(), [] { return kNow; }) {}
    ~RewardWire() override { fs::remove_all(dir_); }

    static ServiceConfig config() {
        ServiceConfig c;
        c.proof = {7, 3, 1000, 11, 5};
        return c;
    }

    busline::reward::Reply post(std::string_view path, const UserModel& body, std::string_view token = {}) {
        return service_.handle(path, body.toJson(), token.empty() ? "" : "JWT " + std::string(token),
                               kDevice);
    }

    // Signs up as the game does and hands back the token of the reply.
    std::string signUp(const std::string& name, std::int32_t initPoint = 0) {
        UserModel m;
        m.username = name;
        m.password = "pw";
        m.initPoint = initPoint;
        auto reply = ServerResponse::read(post("/register", m).body);
        EXPECT_TRUE(reply && !reply->token.empty());
        return reply ? reply->token : "";
    }

    fs::path dir_;
    SqliteAccountStore store_;
    TokenSigner tokens_;
    PasswordHasher passwords_;
    RewardService service_;
};

std::string withoutToken(std::string body, const std::string& token) {
    if (auto at = body.find(token); !token.empty() && at != std::string::npos)
        body.replace(at, token.size(), "T");
    return body;
}

// Each endpoint's reply, byte for byte, to a body the game encoded, and what the game reads from it.
TEST_F(RewardWire, TheServiceAnswersTheGamesBodiesWithTheseExactBytes) {
    UserModel signup;
    signup.username = "  Zoe\xcc\x88 \xf0\x9f\x9a\x8c ";  // decomposed ë, a bus, spaces to trim
    signup.password = "pw";
    signup.initPoint = 40;
    auto reg = post("/register", signup);
    ASSERT_EQ(reg.http_status, 200);
    auto regRead = ServerResponse::read(reg.body);
    ASSERT_TRUE(regRead);
    const std::string token = regRead->token;
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(withoutToken(reg.body, token),
              R"({"status":"success","statusCode":200,"message":"Account created.","token":"T","data":)"
              R"({"username":"Zoë 🚌","password":"","wallet":"","memo":"","score":40,"point":0,)"
              R"("lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":0}})");
    EXPECT_EQ(regRead->data.username, "Zo\xc3\xab \xf0\x9f\x9a\x8c");
    EXPECT_EQ(regRead->data.score, 40);

    UserModel credit;
    credit.point = 60;
    credit.sepo = 60 * 7 + 3;
    credit.seti = int(kNow % 1000) * 11 + 5;
    auto credited = post("/rewardPoint", credit, token);
    EXPECT_EQ(credited.body,
              R"({"status":"success","statusCode":200,"message":"Credited 60 points.","token":"","data":)"
              R"({"username":"Zoë 🚌","password":"","wallet":"","memo":"","score":100,"point":0,)"
              R"("lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":0}})");

    UserModel address;
    address.wallet = " 0xWallet\"\\ ";
    address.memo = "m\xc3\xa9mo";
    auto saved = post("/updateWallet", address, token);
    EXPECT_EQ(saved.body,
              R"({"status":"success","statusCode":200,"message":"Payout address saved.","token":"","data":)"
              R"({"username":"Zoë 🚌","password":"","wallet":"0xWallet\"\\","memo":"mémo","score":100,)"
              R"("point":0,"lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":0}})");

    auto claimed = post("/claimPaypal", UserModel{}, token);
    EXPECT_EQ(claimed.body,
              R"({"status":"success","statusCode":200,"message":"Claim of 100 points recorded; it will be )"
              R"(paid to the PayPal account.","token":"","data":{"username":"Zoë 🚌","password":"",)"
              R"("wallet":"0xWallet\"\\","memo":"mémo","score":0,"point":0,"lastClaimed":1700000000,)"
              R"("sepo":0,"seti":0,"textInfo":"","initPoint":0}})");
    auto claimRead = ServerResponse::read(claimed.body);
    ASSERT_TRUE(claimRead);
    EXPECT_EQ(claimRead->status, "success");
    EXPECT_EQ(claimRead->data.wallet, "0xWallet\"\\");
    EXPECT_EQ(claimRead->data.lastClaimed, 1700000000);

    auto info = post("/userInfo", UserModel{}, token);
    auto infoRead = ServerResponse::read(info.body);
    ASSERT_TRUE(infoRead);
    EXPECT_EQ(infoRead->message, "");
    EXPECT_EQ(infoRead->data.score, 0);
    EXPECT_EQ(infoRead->data.memo, "m\xc3\xa9mo");
}

// Bodies the game never sends but a peer may: the service reads members leniently where they are
// absent or unknown, and refuses a member of the wrong JSON type or out of 32-bit range by name.
TEST_F(RewardWire, TheServiceReadsRequestMembersByTheseRules) {
    const std::string token = signUp("reader", 30);
    struct Case {
        std::string body;
        int httpStatus;
        const char* message;
    };
    const Case cases[] = {
        {R"({})", 200, ""},
        {R"({"point":null,"username":null})", 200, ""},
        {R"({"extra":[1,{"deep":true}],"score":12})", 200, ""},
        {R"({"future":{"a":1},"initPoint":5})", 200, ""},
        {R"({"point":"30"})", 400, R"(The member \"point\" has the wrong type.)"},
        {R"({"point":30.0})", 400, R"(The member \"point\" has the wrong type.)"},
        {R"({"seti":2147483647,"sepo":-2147483648})", 200, ""},
        {R"({"seti":2147483648})", 400, R"(The member \"seti\" has the wrong type.)"},
        {R"({"sepo":-2147483649})", 400, R"(The member \"sepo\" has the wrong type.)"},
        {R"({"lastClaimed":18446744073709551615})", 400, R"(The member \"lastClaimed\" has the wrong type.)"},
        {R"({"textInfo":1e400})", 400, "The request body must be a JSON object."},
        {R"({"memo":["x"]})", 400, R"(The member \"memo\" has the wrong type.)"},
        {R"({"username":"\u00e9\ud83d\ude8c"})", 200, ""},
        {R"([{"username":"x"}])", 400, "The request body must be a JSON object."},
        {"{\"wallet\":\"\xff\"}", 400, "The request body must be a JSON object."},
        {"{} trailing", 400, "The request body must be a JSON object."},
        // The parser stops at a NUL byte; what follows it must not slip through.
        {std::string("{}\0{\"x\":", 8), 400, "The request body must be a JSON object."},
    };
    for (const auto& c : cases) {
        auto reply = service_.handle("/userInfo", c.body, "JWT " + token, kDevice);
        EXPECT_EQ(reply.http_status, c.httpStatus) << c.body;
        auto read = ServerResponse::read(reply.body);
        ASSERT_TRUE(read) << c.body;
        EXPECT_EQ(read->statusCode, c.httpStatus) << c.body;
        if (c.httpStatus == 200) {
            EXPECT_EQ(read->data.username, "reader") << c.body;
            EXPECT_EQ(read->data.score, 30) << c.body;
        } else {
            EXPECT_EQ(reply.body, std::string(R"({"status":"failed","statusCode":400,"message":")") +
                                      c.message +
                                      R"(","token":"","data":{"username":"","password":"","wallet":"",)"
                                      R"("memo":"","score":0,"point":0,"lastClaimed":0,"sepo":0,"seti":0,)"
                                      R"("textInfo":"","initPoint":0}})")
                << c.body;
        }
    }
}

// The refusals every screen shows carry the same record; a 401 reads as a reply the game drops by
// its HTTP status, but its body is still one well-formed ServerResponse.
TEST_F(RewardWire, RefusalsAndErrorsKeepTheRecordShape) {
    auto none = service_.handle("/userInfo", "{}", "", kDevice);
    EXPECT_EQ(none.http_status, 401);
    EXPECT_EQ(none.body,
              R"({"status":"unauthorized","statusCode":401,"message":"Sign in first: the account token is )"
              R"(missing.","token":"","data":{"username":"","password":"","wallet":"","memo":"","score":0,)"
              R"("point":0,"lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":0}})");
    auto unknown = service_.handle("/nowhere", "{}", "", kDevice);
    EXPECT_EQ(unknown.http_status, 404);
    auto read = ServerResponse::read(unknown.body);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, "failed");
    EXPECT_EQ(read->message, "No such endpoint.");

    UserModel blank;
    blank.username = "someone";
    auto refused = post("/register", blank);
    EXPECT_EQ(refused.body,
              R"({"status":"failed","statusCode":200,"message":"Choose a password that is not blank.",)"
              R"("token":"","data":{"username":"","password":"","wallet":"","memo":"","score":0,"point":0,)"
              R"("lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":0}})");
}

// The records alone, as both ends' code reads and writes them: whatever one side writes, the other
// reads back member for member.
TEST(RewardWireRecords, WhatOneSideWritesTheOtherReadsBack) {
    std::vector<UserModel> records(4);
    records[1] = {"Zoë 🚌",   "p\"w\\", "0x1", "m\n\t\x01", INT32_MAX,
                  INT32_MIN, 1,        -1,    2,           "\u05e9\u05dc\u05d5\u05dd",
                  500};
    records[2].username = std::string(5000, 'n');
    records[2].textInfo = "\xe2\x80\x8b\xef\xbb\xbf";  // zero-width space, byte-order mark
    records[3] = {"a", "", "", "", 0, 0, INT32_MAX, INT32_MIN, INT32_MAX, "", INT32_MIN};
    for (const auto& m : records) {
        const std::string body = m.toJson();
        // The client's body as the server reads it.
        auto request = UserModel::readRequest(body);
        ASSERT_TRUE(std::holds_alternative<UserModel>(request)) << body;
        EXPECT_EQ(std::get<UserModel>(request).toJson(), body);
        // The server's reply as the client reads it.
        ServerResponse reply{"failed", 401, "m\u00e9", "tok", m};
        auto read = ServerResponse::read(reply.toJson());
        ASSERT_TRUE(read) << body;
        EXPECT_EQ(read->toJson(), reply.toJson());
        EXPECT_EQ(read->data.toJson(), body);
    }
}

TEST(RewardWireRecords, AFullRecordAndReplyHaveTheseBytes) {
    UserModel m{"bob", "pw", "w", "m", 1, 2, 3, 4, 5, "t", 6};
    EXPECT_EQ(m.toJson(), R"({"username":"bob","password":"pw","wallet":"w","memo":"m","score":1,"point":2,)"
                          R"("lastClaimed":3,"sepo":4,"seti":5,"textInfo":"t","initPoint":6})");
    EXPECT_EQ(
        (ServerResponse{"success", 200, "ok", "t.k.n", m}).toJson(),
        R"({"status":"success","statusCode":200,"message":"ok","token":"t.k.n","data":{"username":"bob",)"
        R"("password":"pw","wallet":"w","memo":"m","score":1,"point":2,"lastClaimed":3,"sepo":4,)"
        R"("seti":5,"textInfo":"t","initPoint":6}})");
    // Bytes typed that are not UTF-8 go out as U+FFFD, and the server reads the replacement.
    UserModel bad;
    bad.username = "x\xff\xc3";
    auto read = UserModel::readRequest(bad.toJson());
    ASSERT_TRUE(std::holds_alternative<UserModel>(read));
    EXPECT_EQ(std::get<UserModel>(read).username, "x\xef\xbf\xbd\xef\xbf\xbd");
}

// One member list, two readers: the game forgives a reply's odd member, the server refuses a
// request for it and names the member.
TEST(RewardWireRecords, TheGameReadsLenientlyWhereTheServerRefuses) {
    struct Case {
        const char* data;
        std::int32_t gameReads;     // `score` as the game reads the reply's data
        const char* serverRefuses;  // the member the server names, "" = accepted
    };
    const Case cases[] = {
        {R"({})", 0, ""},
        {R"({"score":null})", 0, ""},
        {R"({"score":7,"unknown":{"x":[1]}})", 7, ""},
        {R"({"score":12.0})", 12, "score"},
        {R"({"score":12.5})", 0, "score"},
        {R"({"score":"12"})", 0, "score"},
        {R"({"score":true})", 0, "score"},
        {R"({"score":2147483648})", 0, "score"},
        {R"({"score":-2147483649})", 0, "score"},
        {R"({"score":18446744073709551615})", 0, "score"},
        {R"({"score":-2147483648})", INT32_MIN, ""},
        {R"({"username":7,"score":3})", 3, "username"},
        {R"({"initPoint":"x","password":[]})", 0, "password"},  // the first in wire order
        {R"({"score":1,"score":9})", 9, ""},
    };
    for (const auto& c : cases) {
        auto reply = ServerResponse::read(std::string(R"({"data":)") + c.data + "}");
        ASSERT_TRUE(reply) << c.data;
        EXPECT_EQ(reply->data.score, c.gameReads) << c.data;
        auto request = UserModel::readRequest(c.data);
        if (*c.serverRefuses) {
            const auto* problem = std::get_if<busline::reward::RequestProblem>(&request);
            ASSERT_TRUE(problem) << c.data;
            EXPECT_EQ(problem->kind, busline::reward::RequestProblem::Kind::WrongType) << c.data;
            EXPECT_EQ(problem->member, c.serverRefuses) << c.data;
        } else {
            ASSERT_TRUE(std::holds_alternative<UserModel>(request)) << c.data;
            EXPECT_EQ(std::get<UserModel>(request).score, c.gameReads) << c.data;
        }
    }
    // A body that is not one object: the game drops the reply, the server refuses the request.
    for (std::string body : {std::string("[]"), std::string("{} {}"), std::string("{\"a\":\"\xff\"}"),
                             std::string("{}\0", 3), std::string()}) {
        EXPECT_FALSE(ServerResponse::read(body)) << body;
        auto request = UserModel::readRequest(body);
        const auto* problem = std::get_if<busline::reward::RequestProblem>(&request);
        ASSERT_TRUE(problem) << body;
        EXPECT_EQ(problem->kind, busline::reward::RequestProblem::Kind::NotAnObject);
    }
}

}  // namespace
