#pragma once
// Everything the game keeps in the player's preference store: one typed key per stored value
// (name, kind, default), and the read and write helpers every screen uses. This table is the only
// place a stored key's name is spelled; the names, kinds and defaults are what stored data from
// earlier installs relies on, so none of them may change. Nothing is cached: each screen reads a
// key when it needs it and writes it as soon as the value changes, so the next read anywhere sees it.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class World;
}

namespace game::keys {

/// A stored key of one kind. `fallback` is what a read returns when the key is absent (or when the
/// world has no store, in small tests).
template <class T>
struct Key {
    std::string_view name;
    T fallback;
};
using IntKey = Key<std::int32_t>;
using FloatKey = Key<float>;
using StringKey = Key<std::string_view>;

inline constexpr IntKey SelectedMode{"SelectedMode", 0};      // 1 city stunt, 2 stunt
inline constexpr IntKey CurrentLevel{"CurrentLevel", 1};      // level being played, from 1
inline constexpr IntKey totalLevels{"totalLevels", 1};        // unlocked levels, 1 ... 56
inline constexpr IntKey UserCash{"UserCash", 0};              // in-game cash; add with addCash
inline constexpr IntKey SelectedBus{"SelectedBus", 1};        // 1 ... 16
inline constexpr IntKey Controls{"Controls", 2};              // 1 wheel, 2 buttons
inline constexpr IntKey ShowRateDialog{"ShowRateDialog", 1};  // main-menu visit number
inline constexpr IntKey AlreadyRated{"AlreadyRated", 0};      // 1: never prompt again
inline constexpr FloatKey BusSpeed{"BusSpeed", 0.f};          // m/s, signed
inline constexpr FloatKey JoyStickValX{"JoyStickValX", 0.f};  // last joystick deflection
inline constexpr FloatKey JoyStickValY{"JoyStickValY", 0.f};
inline constexpr IntKey ImageName{"ImageName", 0};    // last screenshot number
inline constexpr IntKey localPoint{"localPoint", 0};  // always 0
// The reward server's login token as an earlier run left it in the plain store; it is only ever
// taken over into the credential store, never read as a setting.
inline constexpr StringKey myToken{"myToken", ""};
/// The language the UI shows, by its gettext code ("de", "pt_BR"); empty: the system's.
inline constexpr StringKey Language{"Language", ""};
// The player's settings (settings screen). Every one is read with its default, so a store from
// before the settings screen reads exactly as it played then.
inline constexpr FloatKey MusicVolume{"MusicVolume", 1.f};          // 0..1
inline constexpr FloatKey EffectsVolume{"EffectsVolume", 1.f};      // 0..1
inline constexpr FloatKey ResolutionScale{"ResolutionScale", 1.f};  // 0.5, 0.75 or 1
inline constexpr IntKey Shadows{"Shadows", 1};                      // 1 on, 0 off
inline constexpr IntKey DrawDistance{"DrawDistance", 2};            // 0 near, 1 medium, 2 far
inline constexpr IntKey FrameCap{"FrameCap", 60};
inline constexpr IntKey TextSize{"TextSize",
                                 100};  // per cent of the laid-out size: 100, 125 or 150 // 30 or 60
inline constexpr FloatKey SteeringSensitivity{"SteeringSensitivity", 1.f};  // 0.5..1.5
inline constexpr IntKey LeftHandedPedals{"LeftHandedPedals", 0};            // 1: pedals on the left
inline constexpr IntKey GhostBus{"GhostBus", 1};  // 1: the best run drives beside a retry
inline constexpr IntKey Rumble{"Rumble", 1};      // 1: pads rumble on hits and landings
// The Controls screen's bindings are "Binding" + an action's name (game/level/ControlBindings).

/// Game modes stored under SelectedMode.
inline constexpr int kCityStuntMode = 1;
inline constexpr int kStuntMode = 2;
/// Numbered levels "Level1" ... "Level55".
inline constexpr int kLevelCount = 55;
/// Buses of the garage, 1 ... 16; bus 1 is always owned and has no status key.
inline constexpr int kBusCount = 16;

/// "Bus" + n + "Status" (integer, default 0): 1 when bus n (2 ... 16) is owned.
std::string busStatusKey(int bus);

}  // namespace game::keys

namespace game {

/// The stored value of `key`, or its table default when absent.
std::int32_t readPref(engine::World& w, const keys::IntKey& key);
float readPref(engine::World& w, const keys::FloatKey& key);
/// The same with another default, for the few readers whose documented default differs from the
/// table's (the garage and the level selection's log line read "CurrentLevel" with 0).
std::int32_t readPref(engine::World& w, const keys::IntKey& key, std::int32_t fallback);
void writePref(engine::World& w, const keys::IntKey& key, std::int32_t value);
void writePref(engine::World& w, const keys::FloatKey& key, float value);
std::string readPref(engine::World& w, const keys::StringKey& key);
void writePref(engine::World& w, const keys::StringKey& key, std::string_view value);

/// `a + b` held inside the 32-bit range the store keeps (cash and counters never wrap around).
std::int32_t saturatingAdd(std::int32_t a, std::int64_t b);

/// Adds `delta` (negative for a purchase) to "UserCash" without wrapping; returns the new balance.
std::int32_t addCash(engine::World& w, std::int64_t delta);

/// Bus 1 always; bus n when its status key holds 1.
bool busOwned(engine::World& w, int bus);
void setBusOwned(engine::World& w, int bus);

}  // namespace game
