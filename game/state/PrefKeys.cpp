/*
 * Reads and writes the player's stored values through typed keys, so the key's type picks the
 * matching store call. Without a store, reads give the fallback and writes do nothing, so callers
 * need no check of their own. Cash and bus ownership are built on the same store, with no copy
 * kept here.
 */
#include "game/state/PrefKeys.hpp"

#include <algorithm>
#include <limits>

#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"

namespace game {

std::string keys::busStatusKey(int bus) { return "Bus" + std::to_string(bus) + "Status"; }

std::int32_t readPref(engine::World& w, const keys::IntKey& key) { return readPref(w, key, key.fallback); }

std::string readPref(engine::World& w, const keys::StringKey& key) {
    auto* p = w.services.prefs;
    return p ? p->getString(key.name, key.fallback) : std::string(key.fallback);
}

void writePref(engine::World& w, const keys::StringKey& key, std::string_view value) {
    if (auto* p = w.services.prefs) p->setString(key.name, value);
}

std::int32_t readPref(engine::World& w, const keys::IntKey& key, std::int32_t fallback) {
    auto* p = w.services.prefs;
    return p ? p->getInt(key.name, fallback) : fallback;
}

float readPref(engine::World& w, const keys::FloatKey& key) {
    auto* p = w.services.prefs;
    return p ? p->getFloat(key.name, key.fallback) : key.fallback;
}

void writePref(engine::World& w, const keys::IntKey& key, std::int32_t value) {
    if (auto* p = w.services.prefs) p->setInt(key.name, value);
}

void writePref(engine::World& w, const keys::FloatKey& key, float value) {
    if (auto* p = w.services.prefs) p->setFloat(key.name, value);
}

// Adding in 64 bits lets the sum pass the 32-bit limit before it is clamped: 2147483600 + 100
// gives 2147483647, not a negative number.
std::int32_t saturatingAdd(std::int32_t a, std::int64_t b) {
    std::int64_t s = std::int64_t(a) + b;
    return std::int32_t(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Nothing here refuses an overdraft: 50 with a delta of -80 stores and returns -30, so a purchase
// has to compare price and balance first.
std::int32_t addCash(engine::World& w, std::int64_t delta) {
    const std::int32_t cash = saturatingAdd(readPref(w, keys::UserCash), delta);
    writePref(w, keys::UserCash, cash);
    return cash;
}

bool busOwned(engine::World& w, int bus) {
    // Answered before the store is looked at, so one bus is owned even without a store.
    if (bus == 1) return true;
    auto* p = w.services.prefs;
    return p && p->getInt(keys::busStatusKey(bus), 0) == 1;
}

void setBusOwned(engine::World& w, int bus) {
    if (auto* p = w.services.prefs) p->setInt(keys::busStatusKey(bus), 1);
}

}  // namespace game
