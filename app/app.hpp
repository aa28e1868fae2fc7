#pragma once
#include <functional>

#include "app/hooks.hpp"

namespace app {
/// The whole program: command line, settings, services, world and the main loop.
/// `hooks` bring the scripted run and the demo driver (see hooks.hpp); `registerExtra` registers
/// further behaviour types (test fixtures) before any scene loads.
int run(int argc, char** argv, const Hooks& hooks = {}, const std::function<void()>& registerExtra = {});
}  // namespace app
