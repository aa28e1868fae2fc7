#pragma once
#include <functional>

namespace app {
/// The whole program: command line, settings, services, world and the main loop.
/// `registerExtra` registers further behaviour types (test fixtures) before any scene loads.
int run(int argc, char** argv, const std::function<void()>& registerExtra = {});
}  // namespace app
