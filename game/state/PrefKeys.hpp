#pragma once
// The names of everything the game keeps in the player's preference store, and the small read and
// write helpers every screen uses. Nothing is cached: each screen reads a key when it needs it and
// writes it as soon as the value changes, so the next read anywhere sees it.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class World;
}

namespace game::keys {

inline constexpr std::string_view SelectedMode = "SelectedMode";      // 1 city stunt, 2 stunt
inline constexpr std::string_view CurrentLevel = "CurrentLevel";      // level being played, from 1
inline constexpr std::string_view totalLevels = "totalLevels";        // unlocked levels, 1 ... 56
inline constexpr std::string_view UserCash = "UserCash";              // in-game cash
inline constexpr std::string_view SelectedBus = "SelectedBus";        // 1 ... 16
inline constexpr std::string_view Controls = "Controls";              // 1 wheel, 2 buttons
inline constexpr std::string_view ShowRateDialog = "ShowRateDialog";  // main-menu visit number
inline constexpr std::string_view AlreadyRated = "AlreadyRated";      // 1: never prompt again
inline constexpr std::string_view BusSpeed = "BusSpeed";              // m/s, signed, float
inline constexpr std::string_view JoyStickValX = "JoyStickValX";      // float
inline constexpr std::string_view JoyStickValY = "JoyStickValY";      // float
inline constexpr std::string_view ImageName = "ImageName";            // last screenshot number
inline constexpr std::string_view localPoint = "localPoint";          // always 0
// The player's settings (settings screen). Every one is read with its default, so a store from
// before the settings screen reads exactly as it played then.
inline constexpr std::string_view MusicVolume = "MusicVolume";                  // float 0..1, default 1
inline constexpr std::string_view EffectsVolume = "EffectsVolume";              // float 0..1, default 1
inline constexpr std::string_view ResolutionScale = "ResolutionScale";          // float 0.5, 0.75 or 1 (default)
inline constexpr std::string_view Shadows = "Shadows";                          // int 1 on (default), 0 off
inline constexpr std::string_view DrawDistance = "DrawDistance";                // int 0 near, 1 medium, 2 far (default)
inline constexpr std::string_view FrameCap = "FrameCap";                        // int 30 or 60 (default)
inline constexpr std::string_view SteeringSensitivity = "SteeringSensitivity";  // float 0.5..1.5, default 1
inline constexpr std::string_view LeftHandedPedals = "LeftHandedPedals";        // int 1: pedals on the left; default 0

/// Game modes stored under SelectedMode.
inline constexpr int kCityStuntMode = 1;
inline constexpr int kStuntMode = 2;
/// Numbered levels "Level1" ... "Level55".
inline constexpr int kLevelCount = 55;
/// Buses of the garage, 1 ... 16; bus 1 is always owned and has no status key.
inline constexpr int kBusCount = 16;

/// "Bus" + n + "Status": 1 when bus n (2 ... 16) is owned.
std::string busStatusKey(int bus);

}  // namespace game::keys

namespace game {

/// Reads an integer key, or `def` when it is absent (or when the world has no store, in small tests).
std::int32_t readInt(engine::World& w, std::string_view key, std::int32_t def = 0);
void writeInt(engine::World& w, std::string_view key, std::int32_t value);

/// `a + b` held inside the 32-bit range the store keeps (cash and counters never wrap around).
std::int32_t saturatingAdd(std::int32_t a, std::int64_t b);

}  // namespace game
