// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/state/ScreenShotScript.hpp"

namespace game {

void registerStateTypes() { engine::typeOf<ScreenShotScript>(); }

}  // namespace game
