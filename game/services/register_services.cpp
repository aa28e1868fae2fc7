// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/services/Manager.hpp"
#include "game/services/SceneLink.hpp"

namespace game {

void registerServicesTypes() {
    engine::typeOf<Manager>();
    engine::typeOf<SceneLink>();
}

}  // namespace game
