#pragma once
#include <string>
#include <string_view>

#include "engine/core/settings.hpp"

namespace app {
/// Reads the build settings and checks every key the game needs; returns "" or a message naming
/// the first missing or malformed key.
std::string loadSettings(const std::string& path, engine::Settings& out);
/// The same from text already in memory; `name` stands for the file in messages.
std::string loadSettingsText(std::string_view text, const std::string& name, engine::Settings& out);
/// Checks already-parsed settings (tests build them in memory).
std::string checkSettings(const engine::Settings& s);
}  // namespace app
