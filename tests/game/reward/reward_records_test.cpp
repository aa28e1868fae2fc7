// The two wire records on their own: the request body's exact text and the lenient reply read.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "game/reward/ServerResponse.hpp"
#include "game/reward/UserModel.hpp"

// Declared by hand, so it must stay in step with the definition: C linkage leaves the parameter
// types out of the symbol, and a mismatch could still link.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

namespace {

using game::ServerResponse;
using game::UserModel;

TEST(UserModelWire, AnEmptyRecordSendsAllElevenMembersInOrderAtTheirEmptyValues) {
    // The comparison is on text, not parsed JSON, so a changed member order or an added space
    // fails even where the JSON means the same.
    EXPECT_EQ(UserModel{}.toJson(),
              R"({"username":"","password":"","wallet":"","memo":"","score":0,"point":0,"lastClaimed":0,)"
              R"("sepo":0,"seti":0,"textInfo":"","initPoint":0})");
}

TEST(UserModelWire, TextIsEscapedAndBadBytesBecomeReplacementCharacters) {
    UserModel m;
    // Holds a quote, a backslash followed by the letter b, and a newline; the backslash itself
    // must be doubled, or a reader would take \b for a backspace.
    m.username = "b\"o\\b\n";
    m.wallet = "caf\xc3\xa9";
    // The byte 0xff never occurs in UTF-8; it must turn into U+FFFD while the rest of the record
    // is still sent.
    m.memo = "x\xff";
    m.point = INT32_MIN;
    m.initPoint = INT32_MAX;
    EXPECT_EQ(
        m.toJson(),
        R"({"username":"b\"o\\b\n","password":"","wallet":"café","memo":"x�","score":0,)"
        R"("point":-2147483648,"lastClaimed":0,"sepo":0,"seti":0,"textInfo":"","initPoint":2147483647})");
}

TEST(ServerResponseRead, AnEmptyObjectReadsAsAllEmpty) {
    auto r = ServerResponse::read("{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->token, "");
    EXPECT_EQ(r->message, "");
    EXPECT_EQ(r->status, "");
    EXPECT_EQ(r->statusCode, 0);
    EXPECT_EQ(r->data.score, 0);
    EXPECT_EQ(r->data.username, "");
}

// A member that is missing or of the wrong type reads as empty without spoiling its neighbours. A
// score counts only if it is a whole number within int32: 12.0 gives 12, but 12.5 gives 0 instead
// of being cut to 12, and 2147483648 gives 0 instead of wrapping to INT32_MIN. Of duplicate
// members the last wins.
TEST(ServerResponseRead, MembersAreReadLeniently) {
    struct Case {
        const char* body;
        const char* status;
        const char* message;
        const char* token;
        int score;
        const char* username;
    };
    const Case cases[] = {
        {R"({"status":"success","statusCode":200,"message":"ok","token":"t","data":{"score":12,"username":"bob"}})",
         "success", "ok", "t", 12, "bob"},
        {R"({"unknown":[1,{"deep":true}],"token":"t","data":{"score":3,"extra":null}})", "", "", "t", 3, ""},
        {R"({"status":7,"message":null,"token":{"a":1},"data":{"score":"12","username":5}})", "", "", "", 0,
         ""},
        {R"({"data":"not an object","message":"m"})", "", "m", "", 0, ""},
        {R"({"data":[{"score":4}]})", "", "", "", 0, ""},
        {R"({"data":{"score":12.0}})", "", "", "", 12, ""},
        {R"({"data":{"score":12.5}})", "", "", "", 0, ""},
        {R"({"data":{"score":2147483647}})", "", "", "", INT32_MAX, ""},
        {R"({"data":{"score":-2147483648}})", "", "", "", INT32_MIN, ""},
        {R"({"data":{"score":2147483648}})", "", "", "", 0, ""},
        {R"({"data":{"score":-2147483649}})", "", "", "", 0, ""},
        {R"({"data":{"score":18446744073709551615}})", "", "", "", 0, ""},
        {R"({"data":{"score":true}})", "", "", "", 0, ""},
        {R"({"token":"a","token":"b"})", "", "", "b", 0, ""},
        {" \n{\"message\":\"caf\\u00e9\"}\r\n", "", "café", "", 0, ""},
    };
    for (auto& k : cases) {
        auto r = ServerResponse::read(k.body);
        // Stops the whole test at the first refused body, since the checks below dereference the
        // result.
        ASSERT_TRUE(r) << k.body;
        EXPECT_EQ(r->status, k.status) << k.body;
        EXPECT_EQ(r->message, k.message) << k.body;
        EXPECT_EQ(r->token, k.token) << k.body;
        EXPECT_EQ(r->data.score, k.score) << k.body;
        EXPECT_EQ(r->data.username, k.username) << k.body;
    }
}

// Leniency ends at the top level: another JSON type, truncated text, anything but whitespace after
// the object, or invalid UTF-8 inside a string yields no result at all.
TEST(ServerResponseRead, ABodyThatIsNotOneObjectIsDropped) {
    for (const char* body : {"", " ", "null", "[]", "[{}]", "0", "\"{}\"", "{", "{\"a\":}", "{} {}", "{}x",
                             "{\"message\":\"\xff\"}", "<html></html>",
                             // valid JSON grammar, but beyond a double: the parser refuses the whole body
                             "{\"data\":{\"score\":1e400}}"})
        EXPECT_FALSE(ServerResponse::read(body)) << body;
}

TEST(ServerResponseRead, DeepNestingAndNulBytesAreHandled) {
    std::string deep(100000, '[');
    EXPECT_FALSE(ServerResponse::read("{\"data\":" + deep));
    // Balanced nesting under an unknown member must still be accepted, so a depth limit below
    // 20000 would break this.
    std::string nested = "{\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
    EXPECT_TRUE(ServerResponse::read(nested));
    // The explicit length keeps the NUL in the string; without it the body would be plain "{}",
    // which is accepted.
    EXPECT_FALSE(ServerResponse::read(std::string("{}\0", 3)));
}

// The fuzz target's entry point, run over a few seeds as a plain test (the fuzzing itself is
// bench/fuzz_reply.sh).
TEST(ServerResponseRead, FuzzEntryAcceptsItsSeeds) {
    // Refused bodies, such as the invalid UTF-8 and the 5000 open braces, must return 0 as well.
    for (std::string seed : {std::string("{}"), std::string("{\"data\":{\"score\":1}}"),
                             std::string("\xff\xfe"), std::string(5000, '{')})
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
                  0);
}

}  // namespace
