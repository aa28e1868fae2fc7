#pragma once
#include <functional>
#include <glm/vec2.hpp>
#include <optional>
#include <string>

namespace app {
/// The whole program: command line, settings, services, world and the main loop.
/// `registerExtra` registers further behaviour types (test fixtures) before any scene loads.
/// "1600x900" as a window size in points; empty when malformed or out of range.
std::optional<glm::ivec2> parseWindowSize(const std::string& text);

int run(int argc, char** argv, const std::function<void()>& registerExtra = {});
}  // namespace app
