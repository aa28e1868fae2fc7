/*
 * Hands the active scene's own name to the asynchronous loader, so the control works in whichever
 * level holds it.
 */
#include "game/level/LevelReset.hpp"

namespace game {

void LevelReset::OnPointerClick() { world().loadSceneAsync(world().activeScene().name); }

void LevelReset::Reflect(engine::TypeBuilder<LevelReset>& t) {
    t.op("OnPointerClick", &LevelReset::OnPointerClick);
}

}  // namespace game
