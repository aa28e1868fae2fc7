// The proof arithmetic and the token format, below the HTTP layer.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "game/reward/RewardProof.hpp"
#include "token_signer.hpp"

namespace busline::reward {
namespace {

// Checks the reward proof numbers against fixed tables, then the signing and verifying of tokens,
// then the file that holds the signing key. The three tests share no state; the token test uses
// keys built in memory, while the key file test works in a scratch folder of its own.
TEST(Proof, MatchesTheThirtyTwoBitArithmeticIncludingWrapAround) {
    // Expected values worked out independently (two's complement, remainder with the sign of the
    // dividend), not with this code.
    struct Case {
        std::int32_t point;
        ProofConstants k;
        std::int32_t sepo;
    };
    // The rows follow point times the first constant plus the second, kept to 32 bits: 30 * 7919 +
    // 104729 = 342299. In the wrapping row 3302000000000 leaves 3465116672 modulo 2^32, which
    // reads as -829850624 when signed.
    const Case sepo_cases[] = {
        {30, {7919, 104729, 86400, 4099, 1299709}, 342299},
        {1650, {7919, 104729, 86400, 4099, 1299709}, 13171079},
        {1650, {2000000000, 2000000000, 86400, 4099, 1299709}, -829850624},  // wraps
        {-30, {7919, 104729, 86400, 4099, 1299709}, -132841},
    };
    for (const auto& c : sepo_cases) EXPECT_EQ(proof_sepo(c.point, c.k), c.sepo) << c.point;

    struct TimeCase {
        double unix_seconds;
        ProofConstants k;
        std::int32_t seti;
    };
    // The remainder by the third constant is multiplied by the fourth, and the fifth is added:
    // 1700000000 leaves 80000, and 80000 * 4099 + 1299709 = 329219709. The time past 2038 wraps to
    // -2147483643 first, so its remainder is -11643.
    const TimeCase seti_cases[] = {
        {1700000000.0, {7919, 104729, 86400, 4099, 1299709}, 329219709},
        {1700000000.9, {7919, 104729, 86400, 4099, 1299709}, 329219709},  // truncated, not rounded
        {2147483653.0, {7919, 104729, 86400, 4099, 1299709}, -46424948},  // after 2038: negative remainder
        {1700000000.0, {1, 1, 7, 2147483647, 2147483647}, 2147483641},    // wraps after the multiplication
    };
    for (const auto& c : seti_cases) {
        EXPECT_EQ(proof_seti(c.unix_seconds, c.k), c.seti) << c.unix_seconds;
        // The cast drops the fraction too, so both functions must agree on the .9 row.
        EXPECT_EQ(proof_seti_for_second(static_cast<std::int64_t>(c.unix_seconds), c.k), c.seti);
    }
}

std::vector<unsigned char> key_of(unsigned char fill) { return std::vector<unsigned char>(32, fill); }

TEST(Token, VerifiesOwnTokensAndRejectsTamperedForgedOrExpiredOnes) {
    // sodium_init returns 1 when the library is already set up, which is no failure.
    ASSERT_GE(sodium_init(), 0);
    const TokenSigner signer(key_of(7));
    const TokenSigner other(key_of(8));
    const std::string token = signer.issue({42, 1000, 2000});

    // 1999 is the last second at which this token holds; the first row of the table below shows
    // 2000 refused.
    const auto ok = signer.verify(token, 1999);
    ASSERT_TRUE(std::holds_alternative<TokenClaims>(ok));
    EXPECT_EQ(std::get<TokenClaims>(ok).account_id, 42);

    std::string flipped = token;  // the last character carries padding bits; change an earlier one
    char& c = flipped[flipped.size() - 2];
    // Picks a letter that differs from the present one, so the signature really changes.
    c = c == 'A' ? 'B' : 'A';
    const std::string payload_of_43 = signer.issue({43, 1000, 2000});
    const auto dot1 = token.find('.'), dot2 = token.rfind('.');
    // Header and signature come from the token for 42, the payload from the one for 43. The middle
    // piece brings its leading dot and the last piece the second dot, so the result still has
    // three parts.
    const std::string swapped = token.substr(0, dot1) +
                                payload_of_43.substr(dot1, payload_of_43.rfind('.') - dot1) +
                                token.substr(dot2);
    // The closing dot leaves an empty signature but keeps the three parts.
    const std::string none_alg =
        base64url_encode(R"({"alg":"none","typ":"JWT"})") + token.substr(dot1, dot2 - dot1) + ".";
    struct Case {
        std::string name, token;
        std::int64_t now;
        TokenProblem problem;
    };
    // Rows after the first use 1500, well before the expiry, so lateness cannot be what gets them
    // refused.
    const Case cases[] = {
        {"expired at exp", token, 2000, TokenProblem::Expired},
        {"other key", other.issue({42, 1000, 2000}), 1500, TokenProblem::BadSignature},
        {"flipped signature", flipped, 1500, TokenProblem::BadSignature},
        {"payload swapped", swapped, 1500, TokenProblem::BadSignature},
        {"alg none", none_alg, 1500, TokenProblem::Malformed},
        {"empty", "", 1500, TokenProblem::Malformed},
        {"two parts", token.substr(0, dot2), 1500, TokenProblem::Malformed},
        {"four parts", token + ".x", 1500, TokenProblem::Malformed},
        {"not base64", token.substr(0, dot2) + ".!!!", 1500, TokenProblem::Malformed},
    };
    for (const auto& c : cases) {
        const auto result = signer.verify(c.token, c.now);
        // Must come before the get below, which throws when the variant holds claims instead.
        ASSERT_TRUE(std::holds_alternative<TokenProblem>(result)) << c.name;
        EXPECT_EQ(std::get<TokenProblem>(result), c.problem) << c.name;
    }
}

TEST(TokenKeyFile, IsCreatedOwnerOnlyReusedAndRefusedWhenShort) {
    ASSERT_GE(sodium_init(), 0);
    const auto dir = std::filesystem::temp_directory_path() / ("busline-key-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // Neither folder exists yet, so the loader has to create the parents as well.
    const auto file = dir / "nested" / "token.key";

    const KeyFileResult created = load_or_create_key(file);
    ASSERT_TRUE(created.error.empty()) << created.error;
    EXPECT_TRUE(created.created);
    EXPECT_EQ(created.key.size(), kMinTokenKeyBytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const KeyFileResult again = load_or_create_key(file);
    EXPECT_FALSE(again.created);
    // A new key here would make tokens signed with the first one fail to verify.
    EXPECT_EQ(again.key, created.key);

    // One byte under the minimum of 32, to test the limit itself.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(31, 'k');
    const KeyFileResult short_key = load_or_create_key(file);
    EXPECT_TRUE(short_key.key.empty());
    EXPECT_NE(short_key.error.find("at least 32"), std::string::npos) << short_key.error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace busline::reward
