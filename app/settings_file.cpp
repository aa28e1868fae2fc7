/*
 * Turns TOML text into the JSON tree behind engine::Settings and refuses it unless the required
 * keys have the right form. Both loaders parse, then hand the table to settingsFromTable, which
 * fills the output, trims the reward address and runs checkSettings. Errors travel back as plain
 * text, an empty string meaning success. A parse error leaves the caller's settings untouched,
 * while a failed check leaves them already replaced, so callers must look at the result before
 * using them.
 */
#include "app/settings_file.hpp"

#include <arpa/inet.h>
#include <toml++/toml.h>

#include "engine/ads/ad_network.hpp"

namespace app {

using nlohmann::json;

namespace {

// Recurses through tables and arrays, so nesting is kept; scalars end the recursion.
json toJson(const toml::node& n) {
    if (auto* t = n.as_table()) {
        json o = json::object();
        for (auto& [k, v] : *t) o[std::string(k.str())] = toJson(v);
        return o;
    }
    if (auto* a = n.as_array()) {
        json arr = json::array();
        for (auto& v : *a) arr.push_back(toJson(v));
        return arr;
    }
    if (auto v = n.value<std::string>(); n.is_string()) return *v;
    if (n.is_integer()) return *n.value<long long>();
    if (n.is_floating_point()) return *n.value<double>();
    if (n.is_boolean()) return *n.value<bool>();
    // TOML dates and times end up here. Null matches none of the kinds, so a required key holding
    // a date is refused.
    return nullptr;
}

enum class Kind { Text, Url, PositiveInt, Bool, AdUnit };

struct KeySpec {
    const char* key;
    Kind kind;
};

// Each row makes its key mandatory, and the row order decides which problem is reported first.
const KeySpec kKeys[] = {
    {"app.package_id", Kind::Text},
    {"app.store_page", Kind::Url},
    {"reward.base_url", Kind::Url},
    {"reward.sepo_multiplier", Kind::PositiveInt},
    {"reward.sepo_addend", Kind::PositiveInt},
    {"reward.seti_modulus", Kind::PositiveInt},
    {"reward.seti_multiplier", Kind::PositiveInt},
    {"reward.seti_addend", Kind::PositiveInt},
    {"links.reward_info", Kind::Url},
    {"links.players_channel", Kind::Url},
    {"links.exchange_signup", Kind::Url},
    {"ads.banner_id", Kind::AdUnit},
    {"ads.interstitial_id", Kind::AdUnit},
    {"ads.rewarded_id", Kind::AdUnit},
    {"services.achievement_level_1", Kind::Text},
    {"services.achievement_cars_unlocked", Kind::Text},
    {"services.achievement_game_completed", Kind::Text},
    {"services.leaderboard_high_score", Kind::Text},
    {"services.fail_sign_in", Kind::Bool},
    {"server.token_secret_file", Kind::Text},
    {"server.token_lifetime_days", Kind::PositiveInt},
    {"server.proof_window_seconds", Kind::PositiveInt},
};

bool isUrl(const std::string& s) { return s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0; }

/// Host part of an http(s) URL, lower-case, without port or brackets.
std::string hostOf(const std::string& url) {
    auto p = url.find("://");
    std::string rest = url.substr(p + 3);
    // The path is cut off before looking for '@', since an '@' in a path does not mark user info.
    auto end = rest.find_first_of("/?#");
    std::string auth = rest.substr(0, end);
    if (auto at = auth.rfind('@'); at != std::string::npos) auth = auth.substr(at + 1);
    std::string host;
    // An IPv6 literal has colons of its own, so the brackets delimit it: "[::1]:8787" gives "::1".
    if (!auth.empty() && auth[0] == '[') {
        host = auth.substr(1, auth.find(']') - 1);
    } else {
        host = auth.substr(0, auth.find(':'));
    }
    // Host names ignore case, and isLoopback compares with lower-case text.
    for (auto& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

/// Only this machine: "localhost", ::1, or an IPv4 address literal in 127.0.0.0/8. A name that
/// merely starts with "127." (127.0.0.1.example.com) resolves elsewhere and does not count.
bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr a{};
    // inet_pton takes only four-part dotted decimal, so names and short forms such as "127.1" are
    // not loopback.
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

std::string settingsFromTable(const toml::table& t, engine::Settings& out);

std::string checkSettings(const engine::Settings& s) {
    for (auto& k : kKeys) {
        auto* v = s.value(k.key);
        std::string key = k.key;
        if (!v) return "settings: missing key " + key;
        switch (k.kind) {
            case Kind::Text:
                // The type test must come first, because get throws on a JSON value of another
                // type.
                if (!v->is_string() || v->get<std::string>().empty())
                    return "settings: " + key + " must be a non-empty string";
                break;
            case Kind::AdUnit:
                if (!v->is_string() || !engine::isAdUnitId(v->get<std::string>()))
                    return "settings: " + key +
                           " is not an ad-unit identifier (ca-app-pub-<16 digits>/<10 digits>)";
                break;
            case Kind::Url:
                if (!v->is_string() || !isUrl(v->get<std::string>()))
                    return "settings: " + key + " must be an http or https address";
                break;
            case Kind::PositiveInt:
                // 2147483647 passes; 0, 2147483648 and the float 5.0 do not.
                if (!v->is_number_integer() || v->get<long long>() <= 0 || v->get<long long>() > INT32_MAX)
                    return "settings: " + key + " must be a positive 32-bit integer";
                break;
            case Kind::Bool:
                if (!v->is_boolean()) return "settings: " + key + " must be true or false";
                break;
        }
    }
    // Optional: most objects one scene load may make, prefabs expanded (default in the loader).
    if (auto* b = s.value("scenes.object_budget");
        b && (!b->is_number_integer() || b->get<long long>() <= 0 || b->get<long long>() > INT32_MAX))
        return "settings: scenes.object_budget must be a positive 32-bit integer";
    // The loop above has already established that this key and reward.base_url are strings.
    if (s.string("app.store_page").find("{package}") == std::string::npos)
        return "settings: app.store_page must contain {package}";
    // The account token travels in this server's requests: plain http only to this machine.
    auto base = s.string("reward.base_url");
    if (base.rfind("http://", 0) == 0 && !isLoopback(hostOf(base)))
        return "settings: reward.base_url must use https for a host other than this machine";
    // A path appended after "?x=1" would become part of the query instead of the path.
    if (base.find_first_of("?#") != std::string::npos)
        return "settings: reward.base_url must not carry a query or fragment";
    return {};
}

std::string loadSettings(const std::string& path, engine::Settings& out) {
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        auto& src = e.source();
        return "settings: " + path + ":" + std::to_string(src.begin.line) + ": " +
               std::string(e.description());
    }
    return settingsFromTable(t, out);
}

// The name also goes to the parser as the source path; no file is opened.
std::string loadSettingsText(std::string_view text, const std::string& name, engine::Settings& out) {
    toml::table t;
    try {
        t = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        auto& src = e.source();
        return "settings: " + name + ":" + std::to_string(src.begin.line) + ": " +
               std::string(e.description());
    }
    return settingsFromTable(t, out);
}

std::string settingsFromTable(const toml::table& t, engine::Settings& out) {
    out = engine::Settings(toJson(t));
    // Endpoint paths are appended to the base address: "http://host:8787/" + "/register" would
    // ask for "//register".
    auto base = out.string("reward.base_url");
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Writing back unconditionally would create a missing key or replace a wrongly typed one, and
    // checkSettings would then report the wrong problem.
    if (out.has("reward.base_url") && out.value("reward.base_url")->is_string())
        out.set("reward.base_url", base);
    return checkSettings(out);
}

}  // namespace app
