#include "game/reward/ServerResponse.hpp"

#include <nlohmann/json.hpp>

namespace game {

std::optional<ServerResponse> ServerResponse::read(std::string_view body) {
    // No exceptions: a malformed body comes back as a discarded value. The parser is iterative,
    // so deeply nested input costs memory in proportion to its size, not stack.
    // The parser takes a NUL byte for the end of the input; valid JSON text never holds a raw one.
    if (body.find('\0') != std::string_view::npos) return std::nullopt;
    auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    using namespace reply_fields;
    ServerResponse r;
    r.status = text(j, "status");
    r.statusCode = int32(j, "statusCode");
    r.message = text(j, "message");
    r.token = text(j, "token");
    if (auto it = j.find("data"); it != j.end()) r.data = UserModel::fromJson(*it);
    return r;
}

}  // namespace game
