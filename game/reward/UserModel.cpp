/*
 * Turns the record into request JSON and reads it back from a reply. `toJson` writes a fixed
 * member order, while `fromJson` fills a fresh record through the two readers at the end, `text`
 * and `int32`. Those readers absorb every mismatch by returning "" or 0, so `fromJson` needs no
 * error path, and `ServerResponse::read` uses them for its own members too.
 */
#include "game/reward/UserModel.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace game {

std::string UserModel::toJson() const {
    // ordered_json keeps insertion order; the plain json type would sort the members by name.
    nlohmann::ordered_json j;
    j["username"] = username;
    j["password"] = password;
    j["wallet"] = wallet;
    j["memo"] = memo;
    j["score"] = score;
    j["point"] = point;
    j["lastClaimed"] = lastClaimed;
    j["sepo"] = sepo;
    j["seti"] = seti;
    j["textInfo"] = textInfo;
    j["initPoint"] = initPoint;
    // Indent -1 keeps the output on one line. The library's default error handler would throw on
    // bad UTF-8.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UserModel UserModel::fromJson(const nlohmann::json& value) {
    using namespace reply_fields;
    UserModel m;
    if (!value.is_object()) return m;
    m.username = text(value, "username");
    m.password = text(value, "password");
    m.wallet = text(value, "wallet");
    m.memo = text(value, "memo");
    m.score = int32(value, "score");
    m.point = int32(value, "point");
    m.lastClaimed = int32(value, "lastClaimed");
    m.sepo = int32(value, "sepo");
    m.seti = int32(value, "seti");
    m.textInfo = text(value, "textInfo");
    m.initPoint = int32(value, "initPoint");
    return m;
}

namespace reply_fields {

std::string text(const nlohmann::json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::int32_t int32(const nlohmann::json& object, const char* member) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    auto it = object.find(member);
    if (it == object.end()) return 0;
    // The unsigned test has to come first, because `is_number_integer` is also true for unsigned
    // values: 18446744073709551615 read as a signed 64-bit number would turn into -1 and pass the
    // range check. Here 3000000000 exceeds `hi` and gives 0; it is not clamped.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v <= std::uint64_t(hi) ? std::int32_t(v) : 0;
    }
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        return v >= lo && v <= hi ? std::int32_t(v) : 0;
    }
    if (it->is_number_float()) {
        // 12.0 is how some JSON writers spell 12; 12.5 is not a point count.
        double v = it->get<double>();
        // The range is checked before the cast because converting an out-of-range double to an
        // integer is undefined. 1e3 gives 1000.
        if (std::isfinite(v) && v == std::trunc(v) && v >= lo && v <= hi) return std::int32_t(v);
    }
    return 0;
}

}  // namespace reply_fields

}  // namespace game
