#pragma once
// The reward server's reply record. Plain value record, read fresh for every reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/reward/UserModel.hpp"

namespace game {

struct ServerResponse {
    std::string status;           ///< the claim replies compare it with "success", exactly
    std::int32_t statusCode = 0;  ///< never read by the game
    std::string message;          ///< shown after sign-up failures, address saves and claims
    std::string token;            ///< the account token of a "/register" reply; "" = refused
    UserModel data;               ///< `data.score`, `data.username`

    /// Reads a reply body. A body that is not one JSON object (malformed, an array, a number,
    /// text after the object, bytes that are not UTF-8) gives nullopt: the reply is dropped. Inside
    /// an object the read is lenient: absent members and members of the wrong JSON type read as
    /// "" / 0 (and `data` as an all-empty record), unknown members are ignored. Never throws.
    static std::optional<ServerResponse> read(std::string_view body);
};

}  // namespace game
