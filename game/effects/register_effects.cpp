// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"

namespace game {

void registerEffectsTypes() {
}

}  // namespace game
