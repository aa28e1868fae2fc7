#include "game/state/PrefKeys.hpp"

#include <algorithm>
#include <limits>

#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"

namespace game {

std::string keys::busStatusKey(int bus) { return "Bus" + std::to_string(bus) + "Status"; }

std::int32_t readInt(engine::World& w, std::string_view key, std::int32_t def) {
    auto* p = w.services.prefs;
    return p ? p->getInt(key, def) : def;
}

void writeInt(engine::World& w, std::string_view key, std::int32_t value) {
    if (auto* p = w.services.prefs) p->setInt(key, value);
}

std::int32_t saturatingAdd(std::int32_t a, std::int64_t b) {
    std::int64_t s = std::int64_t(a) + b;
    return std::int32_t(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

}  // namespace game
