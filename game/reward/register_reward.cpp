// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/reward/InformationController.hpp"

namespace game {

void registerRewardTypes() { engine::typeOf<InformationController>(); }

}  // namespace game
