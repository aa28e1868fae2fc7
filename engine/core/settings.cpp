/*
 * Resolves dotted keys against a JSON tree. The typed getters share one lookup and turn a missing
 * node, or one of another type, into their empty value, while the setter creates the tables it
 * passes through.
 */
#include "engine/core/settings.hpp"

namespace engine {

const nlohmann::json* Settings::value(std::string_view key) const {
    const nlohmann::json* cur = &root_;
    while (!key.empty()) {
        auto dot = key.find('.');
        std::string part(key.substr(0, dot));
        if (!cur->is_object() || !cur->contains(part)) return nullptr;
        cur = &(*cur)[part];
        // For "a.b" the first pass takes "a" and leaves "b"; the last part leaves an empty key,
        // which ends the loop.
        key = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    }
    return cur;
}
bool Settings::has(std::string_view key) const { return value(key) != nullptr; }
std::string Settings::string(std::string_view key) const {
    auto* v = value(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}
long long Settings::integer(std::string_view key) const {
    auto* v = value(key);
    return v && v->is_number_integer() ? v->get<long long>() : 0;
}
bool Settings::boolean(std::string_view key) const {
    auto* v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : false;
}
void Settings::set(std::string_view key, nlohmann::json v) {
    nlohmann::json* cur = &root_;
    while (true) {
        auto dot = key.find('.');
        std::string part(key.substr(0, dot));
        if (dot == std::string_view::npos) {
            (*cur)[part] = std::move(v);
            return;
        }
        // Indexing inserts a null for a missing name, and the next step turns that null into an
        // object.
        cur = &(*cur)[part];
        key = key.substr(dot + 1);
    }
}

}  // namespace engine
