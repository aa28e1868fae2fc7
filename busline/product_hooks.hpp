#pragma once
// The game as it ships: the app with the scenario runner behind --script and the autopilot as
// the demo driver behind --autoplay.
#include "app/hooks.hpp"

namespace tools {

app::Hooks productHooks();

}  // namespace tools
