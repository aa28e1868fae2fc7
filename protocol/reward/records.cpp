#include "protocol/reward/records.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace busline::reward {

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr auto kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr auto kInt32Max = std::numeric_limits<std::int32_t>::max();

// The record's members in wire order, each with its name: the one list every write and read of a
// UserModel walks. `visit(name, member)` for each; Model may be const.
template <class Model, class Visit>
void eachMember(Model& m, Visit&& visit) {
    visit("username", m.username);
    visit("password", m.password);
    visit("wallet", m.wallet);
    visit("memo", m.memo);
    visit("score", m.score);
    visit("point", m.point);
    visit("lastClaimed", m.lastClaimed);
    visit("sepo", m.sepo);
    visit("seti", m.seti);
    visit("textInfo", m.textInfo);
    visit("initPoint", m.initPoint);
}

template <class Member>
constexpr bool kIsText = std::is_same_v<std::remove_cvref_t<Member>, std::string>;

// ordered_json keeps insertion order; the plain json type would sort the members by name.
ordered_json toTree(const UserModel& m) {
    ordered_json j = ordered_json::object();
    eachMember(m, [&](const char* name, const auto& member) { j[name] = member; });
    return j;
}

std::string dump(const ordered_json& j) {
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// One JSON object, or a discarded / non-object value. No exceptions: a malformed body comes back
// as a discarded value. The parser is iterative, so deeply nested input costs memory in proportion
// to its size, not stack. It takes a NUL byte for the end of the input, which would let bytes after
// the object through; valid JSON text never holds a raw one, so such a body is refused up front.
nlohmann::json parseObject(std::string_view body) {
    if (body.find('\0') != std::string_view::npos) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
}

// The strict read of one member into `field`; false when present with the wrong type or range.
bool readStrict(const nlohmann::json& object, const char* name, std::string& field) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    field = it->get<std::string>();
    return true;
}

bool readStrict(const nlohmann::json& object, const char* name, std::int32_t& field) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return true;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(kInt32Max)) return false;
        field = static_cast<std::int32_t>(v);
        return true;
    }
    if (!it->is_number_integer()) return false;  // a string, a fraction, even 12.0
    const auto v = it->get<std::int64_t>();
    if (v < kInt32Min || v > kInt32Max) return false;
    field = static_cast<std::int32_t>(v);
    return true;
}

}  // namespace

std::string UserModel::toJson() const { return dump(toTree(*this)); }

UserModel UserModel::fromJson(const nlohmann::json& value) {
    UserModel m;
    if (!value.is_object()) return m;
    eachMember(m, [&](const char* name, auto& member) {
        if constexpr (kIsText<decltype(member)>)
            member = reply_fields::text(value, name);
        else
            member = reply_fields::int32(value, name);
    });
    return m;
}

std::variant<UserModel, RequestProblem> UserModel::readRequest(std::string_view body) {
    const auto json = parseObject(body);
    if (!json.is_object()) return RequestProblem{RequestProblem::Kind::NotAnObject, {}};
    UserModel m;
    const char* wrong = nullptr;
    eachMember(m, [&](const char* name, auto& member) {
        if (!wrong && !readStrict(json, name, member)) wrong = name;
    });
    if (wrong) return RequestProblem{RequestProblem::Kind::WrongType, wrong};
    return m;
}

std::string ServerResponse::toJson() const {
    ordered_json j = ordered_json::object();
    j["status"] = status;
    j["statusCode"] = statusCode;
    j["message"] = message;
    j["token"] = token;
    j["data"] = toTree(data);
    return dump(j);
}

std::optional<ServerResponse> ServerResponse::read(std::string_view body) {
    const auto j = parseObject(body);
    if (!j.is_object()) return std::nullopt;  // a discarded value is not an object either
    using namespace reply_fields;
    ServerResponse r;
    r.status = text(j, "status");
    r.statusCode = int32(j, "statusCode");
    r.message = text(j, "message");
    r.token = text(j, "token");
    if (auto it = j.find("data"); it != j.end()) r.data = UserModel::fromJson(*it);
    return r;
}

namespace reply_fields {

std::string text(const nlohmann::json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::int32_t int32(const nlohmann::json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end()) return 0;
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        return v <= std::uint64_t(kInt32Max) ? std::int32_t(v) : 0;
    }
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        return v >= kInt32Min && v <= kInt32Max ? std::int32_t(v) : 0;
    }
    if (it->is_number_float()) {
        // 12.0 is how some JSON writers spell 12; 12.5 is not a point count.
        double v = it->get<double>();
        if (std::isfinite(v) && v == std::trunc(v) && v >= kInt32Min && v <= kInt32Max)
            return std::int32_t(v);
    }
    return 0;
}

}  // namespace reply_fields

}  // namespace busline::reward
