#pragma once
// The reward server's two wire records, as both the game and the server read and write them: the
// request record `UserModel` (also nested in every reply as `data`) and the reply `ServerResponse`.
// Plain value records, made fresh for every request and every reply.
//
// Wire form: compact JSON, UTF-8, every member always written, in the order declared below; a
// member nobody filled goes out as "" or 0. Readers rely on neither order nor presence, but the
// game and the server have always sent exactly this shape, and stored data and peers rely on it.
//
// Two readers, one member list: the game reads replies leniently (a member absent or of the wrong
// JSON type reads as "" / 0), the server reads requests strictly (a member of the wrong type, or a
// number outside 32 bits, refuses the whole request by the member's name).
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace busline::reward {

struct RequestProblem;

struct UserModel {
    std::string username;          ///< account name, as typed at sign-up
    std::string password;          ///< only ever sent; never stored on the device, empty in replies
    std::string wallet;            ///< payout address: exchange wallet or PayPal account
    std::string memo;              ///< memo for an exchange wallet address
    std::int32_t score = 0;        ///< the account's point balance (replies)
    std::int32_t point = 0;        ///< points to credit
    std::int32_t lastClaimed = 0;  ///< Unix seconds of the last claim (replies); not read by the game
    std::int32_t sepo = 0;         ///< request-integrity proof over `point` (proof.hpp)
    std::int32_t seti = 0;         ///< request-integrity proof over the current time
    std::string textInfo;          ///< filled by neither side
    std::int32_t initPoint = 0;    ///< points a new account starts with

    /// The record as a request body. Text that is not valid UTF-8 has each bad byte replaced by
    /// U+FFFD, so whatever was typed still goes out as valid JSON.
    std::string toJson() const;

    /// Lenient read of a reply's `data` member: members the value lacks, or holds with the wrong
    /// JSON type, read as "" / 0; members the record does not have are ignored; a value that is not
    /// an object reads as an all-empty record.
    static UserModel fromJson(const nlohmann::json& value);

    /// Strict read of a request body, as the server takes it. The body must be one JSON object
    /// (no bytes after it, valid UTF-8); a member absent or null keeps its empty value, members the
    /// record does not have are ignored; a member of the wrong JSON type, or a number that is not a
    /// whole number within 32-bit signed range, refuses the body (the first such member, in wire
    /// order, is named).
    static std::variant<UserModel, RequestProblem> readRequest(std::string_view body);
};

struct RequestProblem {
    enum class Kind { NotAnObject, WrongType };
    Kind kind = Kind::NotAnObject;
    std::string member;  ///< WrongType: the member's name
};

struct ServerResponse {
    std::string status;           ///< "success", "failed" or "unauthorized"; the game compares "success"
    std::int32_t statusCode = 0;  ///< the HTTP status the reply went with; never read by the game
    std::string message;          ///< shown after sign-up failures, address saves and claims
    std::string token;            ///< the account token of a "/register" reply; "" otherwise
    UserModel data;               ///< the account as the server holds it

    /// The reply body, `data` written in full (as UserModel::toJson writes it).
    std::string toJson() const;

    /// Reads a reply body. A body that is not one JSON object (malformed, an array, a number,
    /// text after the object, bytes that are not UTF-8) gives nullopt: the reply is dropped. Inside
    /// an object the read is lenient: absent members and members of the wrong JSON type read as
    /// "" / 0 (and `data` as an all-empty record), unknown members are ignored. Never throws.
    static std::optional<ServerResponse> read(std::string_view body);
};

namespace reply_fields {
/// A string member, or "" when absent or not a string.
std::string text(const nlohmann::json& object, const char* member);
/// A number member that is a whole number within 32-bit signed range, else 0 (absent, a string,
/// a fraction, out of range).
std::int32_t int32(const nlohmann::json& object, const char* member);
}  // namespace reply_fields

}  // namespace busline::reward
