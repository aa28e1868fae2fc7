// The proof arithmetic and the token format, below the HTTP layer.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "account_names.hpp"
#include "account_store.hpp"
#include "protocol/reward/proof.hpp"
#include "token_signer.hpp"

namespace busline::reward {
namespace {

TEST(Proof, MatchesTheThirtyTwoBitArithmeticIncludingWrapAround) {
    // Expected values worked out independently (two's complement, remainder with the sign of the
    // dividend), not with this code.
    struct Case {
        // Fixed-width 32-bit fields, so the expected values hold the wrapped result itself and not
        // a wider number that would need narrowing first.
        std::int32_t point;
        ProofConstants k;
        std::int32_t sepo;
    };
    // The first two constants are the multiplier and the offset: 30 * 7919 + 104729 = 342299. In
    // the wrapping row 1650 * 2000000000 + 2000000000 is 3302000000000, whose low 32 bits read as
    // a signed number are -829850624, so a 64-bit or saturating calculation fails there.
    const Case sepo_cases[] = {
        {30, {7919, 104729, 86400, 4099, 1299709}, 342299},
        {1650, {7919, 104729, 86400, 4099, 1299709}, 13171079},
        {1650, {2000000000, 2000000000, 86400, 4099, 1299709}, -829850624},  // wraps
        {-30, {7919, 104729, 86400, 4099, 1299709}, -132841},
    };
    for (const auto& c : sepo_cases) EXPECT_EQ(proof_sepo(c.point, c.k), c.sepo) << c.point;

    struct TimeCase {
        // A double, because the time may carry a fraction and the rows check what becomes of it.
        double unix_seconds;
        ProofConstants k;
        std::int32_t seti;
    };
    // The last three constants are modulus, multiplier and offset: 1700000000 % 86400 = 80000, and
    // 80000 * 4099 + 1299709 = 329219709. The time is narrowed to 32 bits before the remainder:
    // 2147483653 becomes -2147483643, its remainder is -11643, and -11643 * 4099 + 1299709 =
    // -46424948. Taking the remainder in 64 bits would give a different, positive result.
    const TimeCase seti_cases[] = {
        {1700000000.0, {7919, 104729, 86400, 4099, 1299709}, 329219709},
        {1700000000.9, {7919, 104729, 86400, 4099, 1299709}, 329219709},  // truncated, not rounded
        {2147483653.0, {7919, 104729, 86400, 4099, 1299709}, -46424948},  // after 2038: negative remainder
        {1700000000.0, {1, 1, 7, 2147483647, 2147483647}, 2147483641},    // wraps after the multiplication
    };
    for (const auto& c : seti_cases) {
        EXPECT_EQ(proof_seti(c.unix_seconds, c.k), c.seti) << c.unix_seconds;
        // The whole-second variant must agree with the one taking a double. The cast drops the
        // fraction but keeps 2147483653 intact in 64 bits, so the narrowing is still left to the
        // function under test.
        EXPECT_EQ(proof_seti_for_second(static_cast<std::int64_t>(c.unix_seconds), c.k), c.seti);
    }
}

// Keys that differ only in their fill byte are enough to tell two signers apart.
std::vector<unsigned char> key_of(unsigned char fill) { return std::vector<unsigned char>(32, fill); }

TEST(Token, VerifiesOwnTokensAndRejectsTamperedForgedOrExpiredOnes) {
    // sodium_init returns 0 the first time and 1 when the library is already initialised, so a
    // second test in the same process must accept both; only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    const TokenSigner signer(key_of(7));
    const TokenSigner other(key_of(8));
    const std::string token = signer.issue({42, "", 1000, 2000});

    // One second before the expiry of 2000 the token still holds; the first row of the table below
    // shows that 2000 itself is already too late.
    const auto ok = signer.verify(token, 1999);
    ASSERT_TRUE(std::holds_alternative<TokenClaims>(ok));
    EXPECT_EQ(std::get<TokenClaims>(ok).account_id, 42);
    EXPECT_EQ(std::get<TokenClaims>(ok).account_key, "");
    const auto keyed = signer.verify(signer.issue({42, "k3y-of-42", 1000, 2000}), 1500);
    ASSERT_TRUE(std::holds_alternative<TokenClaims>(keyed));
    EXPECT_EQ(std::get<TokenClaims>(keyed).account_key, "k3y-of-42");

    std::string flipped = token;  // the last character carries padding bits; change an earlier one
    char& c = flipped[flipped.size() - 2];
    c = c == 'A' ? 'B' : 'A';
    // A genuinely signed token for another account, used only as a source for a well-formed
    // payload.
    const std::string payload_of_43 = signer.issue({43, "", 1000, 2000});
    const auto dot1 = token.find('.'), dot2 = token.rfind('.');
    // Header and signature come from account 42, the payload from account 43. Each substring that
    // starts at a dot brings that dot along, so the result still has three parts and fails on its
    // signature, not on its shape.
    const std::string swapped = token.substr(0, dot1) +
                                payload_of_43.substr(dot1, payload_of_43.rfind('.') - dot1) +
                                token.substr(dot2);
    // The payload is unchanged and the signature part is empty after the final dot. Malformed,
    // where a wrong signature gives BadSignature, shows that such a token is turned down for its
    // form.
    const std::string none_alg =
        base64url_encode(R"({"alg":"none","typ":"JWT"})") + token.substr(dot1, dot2 - dot1) + ".";
    struct Case {
        std::string name, token;
        std::int64_t now;
        TokenProblem problem;
    };
    // Apart from the expiry row, the clock stands at 1500, inside the token's lifetime, so expiry
    // cannot be what rejects those tokens.
    const Case cases[] = {
        {"expired at exp", token, 2000, TokenProblem::Expired},
        {"other key", other.issue({42, "", 1000, 2000}), 1500, TokenProblem::BadSignature},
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
        ASSERT_TRUE(std::holds_alternative<TokenProblem>(result)) << c.name;
        EXPECT_EQ(std::get<TokenProblem>(result), c.problem) << c.name;
    }
}

TEST(TokenKeyFile, IsCreatedOwnerOnlyReusedAndRefusedWhenShort) {
    ASSERT_GE(sodium_init(), 0);
    // The process id keeps test runs going on at the same time out of each other's directory, and
    // the removal below clears what an earlier process with the same id may have left.
    const auto dir = std::filesystem::temp_directory_path() / ("busline-key-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // Neither directory exists yet, so creating the key has to create the parents too.
    const auto file = dir / "nested" / "token.key";

    const KeyFileResult created = load_or_create_key(file);
    ASSERT_TRUE(created.error.empty()) << created.error;
    EXPECT_TRUE(created.created);
    EXPECT_EQ(created.key.size(), kMinTokenKeyBytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const KeyFileResult again = load_or_create_key(file);
    EXPECT_FALSE(again.created);
    // The key has to survive a reload, since a signer with a different key rejects the tokens
    // issued before.
    EXPECT_EQ(again.key, created.key);

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read again. With 31 bytes it is one short of the minimum.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(31, 'k');
    const KeyFileResult short_key = load_or_create_key(file);
    EXPECT_TRUE(short_key.key.empty());
    EXPECT_NE(short_key.error.find("at least 32"), std::string::npos) << short_key.error;
    std::filesystem::remove_all(dir);
}

TEST(CreditPacing, SpacesCreditsByTheIntervalAfterABurstAndCapsEachUtcDay) {
    // One account's credits in order: (seconds after the start, points) and whether each is allowed.
    struct Step {
        std::int64_t at, point;
        PacingVerdict verdict;
    };
    struct Case {
        const char* name;
        CreditPolicy policy;
        std::vector<Step> steps;
    };
    constexpr std::int64_t day = 86400;
    // The pacing rows end at most 10002 s after this, still within the same day, so only the daily
    // cap row crosses midnight.
    const std::int64_t t0 = 20000 * day + 1000;  // 1000 s into a UTC day
    // The policy holds interval, extra seconds per level, burst and daily cap. With {60, 0, 2,
    // ...} credits at 0 and 1 s use up the burst and book time until 120; one interval of slack
    // lets the next in at 60, which books until 180, and the next at 120. With {20, 1, 2, ...} a
    // level 55 credit books 75 s, and the slack of 20 opens the next at 55. Under the cap of 3000,
    // the refused 1650 is not counted, so 1350 still fits exactly.
    const Case cases[] = {
        {"no burst: one per interval",
         {60, 0, 1, 100000},
         {{0, 30, PacingVerdict::Allowed},
          {59, 30, PacingVerdict::TooSoon},
          {60, 30, PacingVerdict::Allowed},
          {61, 30, PacingVerdict::TooSoon},
          {500, 30, PacingVerdict::Allowed}}},
        {"burst of two, then the interval; a refused credit does not push the next one back",
         {60, 0, 2, 100000},
         {{0, 30, PacingVerdict::Allowed},
          {1, 30, PacingVerdict::Allowed},
          {2, 30, PacingVerdict::TooSoon},
          {59, 30, PacingVerdict::TooSoon},
          {60, 30, PacingVerdict::Allowed},
          {100, 30, PacingVerdict::TooSoon},
          {120, 30, PacingVerdict::Allowed}}},
        {"idle time does not bank more than the burst",
         {60, 0, 2, 100000},
         {{0, 30, PacingVerdict::Allowed},
          {10000, 30, PacingVerdict::Allowed},
          {10001, 30, PacingVerdict::Allowed},
          {10002, 30, PacingVerdict::TooSoon}}},
        {"a level's pace grows with its number: level 55 takes 20 + 55 s, level 1 then 21 s",
         {20, 1, 1, 1000000},
         {{0, 1650, PacingVerdict::Allowed},
          {74, 30, PacingVerdict::TooSoon},
          {75, 30, PacingVerdict::Allowed},
          {95, 1650, PacingVerdict::TooSoon},
          {96, 1650, PacingVerdict::Allowed}}},
        {"the burst's slack is the interval's, whatever the level",
         {20, 1, 2, 1000000},
         {{0, 1650, PacingVerdict::Allowed},
          {54, 1650, PacingVerdict::TooSoon},
          {55, 1650, PacingVerdict::Allowed}}},
        {"daily cap, exact fit allowed, reset at UTC midnight",
         {0, 0, 1, 3000},
         {{0, 1650, PacingVerdict::Allowed},
          {1, 1650, PacingVerdict::DailyCapReached},
          {2, 1350, PacingVerdict::Allowed},
          {3, 1, PacingVerdict::DailyCapReached},
          {day - 1000 - 1, 1, PacingVerdict::DailyCapReached},
          {day - 1000, 1650, PacingVerdict::Allowed}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh state, which apply_pacing then carries from step to step,
        // so the order of the steps matters.
        CreditPacing pacing;
        for (const auto& step : c.steps) {
            EXPECT_EQ(apply_pacing(pacing, step.point, t0 + step.at, c.policy), step.verdict)
                << c.name << " at +" << step.at;
        }
    }
}

TEST(SignInBackoff, IsFreeForTheFirstFailuresThenDoublesUpToTheMaximum) {
    const BackoffPolicy policy{3, 2, 60, 3600};
    // Failure 4 is the first past the three free ones and waits 2 s; 5, 6 and 8 give 4, 8 and 32,
    // and 9 would give 64 but stops at 60. The row with 200 failures checks that doubling that
    // often does not overflow into a small or negative wait.
    const std::pair<std::int64_t, std::int64_t> waits[] = {{0, 0}, {3, 0},  {4, 2},  {5, 4},
                                                           {6, 8}, {8, 32}, {9, 60}, {200, 60}};
    for (const auto& [failures, wait] : waits) EXPECT_EQ(backoff_wait(failures, policy), wait) << failures;
}

TEST(AccountNames, AreNfcTrimmedAndRefuseHiddenCharacters) {
    struct Case {
        const char* name;
        std::string typed;
        std::variant<std::string, NameProblem> expected;
    };
    const std::string nfc_cafe = "caf\xc3\xa9";   // U+00E9
    const std::string nfd_cafe = "cafe\xcc\x81";  // e + U+0301
    // Some literals are split because a hex escape takes in every hex digit that follows: written
    // in one piece, the f and e of "fe" would become part of the escape before them.
    const Case cases[] = {
        {"plain", "rider", std::string("rider")},
        {"ASCII blanks trimmed", "  rider\t", std::string("rider")},
        {"inner space kept", "bus rider", std::string("bus rider")},
        {"no-break space trimmed", "\xc2\xa0rider\xe3\x80\x80", std::string("rider")},
        {"NFC kept", nfc_cafe, nfc_cafe},
        {"NFD composed", nfd_cafe, nfc_cafe},
        {"Hangul jamo composed", "\xe1\x84\x80\xe1\x85\xa1", std::string("\xea\xb0\x80")},
        {"zero-width space",
         "ca\xe2\x80\x8b"
         "fe",
         NameProblem::HiddenCharacter},
        {"zero-width joiner",
         "ca\xe2\x80\x8d"
         "fe",
         NameProblem::HiddenCharacter},
        {"byte order mark",
         "\xef\xbb\xbf"
         "cafe",
         NameProblem::HiddenCharacter},
        {"right-to-left override",
         "\xe2\x80\xae"
         "efac",
         NameProblem::HiddenCharacter},
        {"left-to-right isolate",
         "\xe2\x81\xa6"
         "cafe",
         NameProblem::HiddenCharacter},
        {"right-to-left mark", "cafe\xe2\x80\x8f", NameProblem::HiddenCharacter},
        {"soft hyphen",
         "ca\xc2\xad"
         "fe",
         NameProblem::HiddenCharacter},
        {"Hangul filler", "\xe3\x85\xa4", NameProblem::HiddenCharacter},
        {"control",
         "ca\x07"
         "fe",
         NameProblem::HiddenCharacter},
        {"line separator",
         "ca\xe2\x80\xa8"
         "fe",
         NameProblem::HiddenCharacter},
        {"private use", "\xee\x80\x80", NameProblem::HiddenCharacter},
        {"unassigned", "\xf3\xa0\x80\x80x", NameProblem::HiddenCharacter},
        {"bad UTF-8", "caf\xe9", NameProblem::NotUtf8},
        {"encoded surrogate", "\xed\xa0\x80", NameProblem::NotUtf8},
        {"overlong slash", "\xc0\xaf", NameProblem::NotUtf8},
        {"empty", "", NameProblem::Empty},
        {"only blanks", " \t\xe2\x80\x83 ", NameProblem::Empty},
        {"64 bytes", std::string(64, 'n'), std::string(64, 'n')},
        {"65 bytes", std::string(65, 'n'), NameProblem::TooLong},
    };
    // The limit counts bytes, not characters, and is inclusive: 64 pass and 65 do not.
    for (const auto& c : cases) EXPECT_EQ(normalise_username(c.typed, 64), c.expected) << c.name;

    EXPECT_TRUE(is_blank(""));
    // The last character is U+2003, an em space, so blank covers Unicode spaces as well as ASCII
    // ones.
    EXPECT_TRUE(is_blank(" \t\xe2\x80\x83"));
    EXPECT_FALSE(is_blank(" x "));
}

}  // namespace
}  // namespace busline::reward
