#pragma once
#include <string>

#include "engine/core/settings.hpp"

namespace app {
/// Reads the build settings and checks every key the game needs; returns "" or a message naming
/// the first missing or malformed key.
std::string loadSettings(const std::string& path, engine::Settings& out);
/// Checks already-parsed settings (tests build them in memory).
std::string checkSettings(const engine::Settings& s);
}  // namespace app
