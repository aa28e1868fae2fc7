#pragma once
#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <optional>
#include <string>

#include "app/hooks.hpp"

namespace engine {
class World;
}

namespace app {
/// Called after every frame of the main loop; returning false ends the run (exit code 0).
using AfterFrame = std::function<bool(engine::World&)>;

/// The whole program: command line, settings, services, world and the main loop.
/// `hooks` bring the scripted run and the demo driver (see hooks.hpp); `registerExtra` registers
/// further behaviour types (test fixtures) before any scene loads; `afterFrame` lets a test harness
/// watch frames (allocation counts) without touching the game.
int run(int argc, char** argv, const Hooks& hooks = {}, const std::function<void()>& registerExtra = {},
        const AfterFrame& afterFrame = {});

/// "1600x900" as a window size in points; empty when malformed or out of range.
std::optional<glm::ivec2> parseWindowSize(const std::string& text);
/// "132,0,40,63" as safe-area insets in pixels (left, top, right, bottom); empty when malformed.
std::optional<glm::vec4> parseSafeArea(const std::string& text);
}  // namespace app
