#pragma once
// The reward server's request record, also nested in its replies as `data`. Plain value record:
// made fresh for every request and every reply, nothing keeps it afterwards.
//
// Wire form (toJson): compact JSON, UTF-8, all eleven members always written, in the order they
// are declared below; a member the request does not fill goes out as "" or 0. The server relies on
// neither order nor presence, but the game has always sent exactly this shape.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace game {

struct UserModel {
    std::string username;          ///< account name, as typed at sign-up
    std::string password;          ///< only ever sent; never stored on the device
    std::string wallet;            ///< payout address: exchange wallet or PayPal account
    std::string memo;              ///< memo for an exchange wallet address
    std::int32_t score = 0;        ///< the account's point balance (replies)
    std::int32_t point = 0;        ///< points to credit
    std::int32_t lastClaimed = 0;  ///< neither filled nor read by the game
    std::int32_t sepo = 0;         ///< request-integrity proof over `point`
    std::int32_t seti = 0;         ///< request-integrity proof over the current time
    std::string textInfo;          ///< neither filled nor read by the game
    std::int32_t initPoint = 0;    ///< points a new account starts with

    /// The request body. Text that is not valid UTF-8 has each bad byte replaced by U+FFFD, so
    /// whatever was typed still goes out as valid JSON.
    std::string toJson() const;

    /// Lenient read of a `data` member: members the value lacks, or holds with the wrong JSON type,
    /// read as "" / 0; members the record does not have are ignored; a value that is not an object
    /// reads as an all-empty record.
    static UserModel fromJson(const nlohmann::json& value);
};

namespace reply_fields {
/// A string member, or "" when absent or not a string.
std::string text(const nlohmann::json& object, const char* member);
/// A number member that is a whole number within 32-bit signed range, else 0 (absent, a string,
/// a fraction, out of range).
std::int32_t int32(const nlohmann::json& object, const char* member);
}  // namespace reply_fields

}  // namespace game
