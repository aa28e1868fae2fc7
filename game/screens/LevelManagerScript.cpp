/*
 * Looks up "Levels" once at start; when there is no such object, `LevelParent` is set to an empty
 * handle.
 */
#include "game/screens/LevelManagerScript.hpp"

namespace game {

void LevelManagerScript::start() {
    auto* levels = world().find("Levels");
    LevelParent = levels ? levels->ref() : engine::Ref<engine::GameObject>{};
}

}  // namespace game
