/*
 * Plays the click, then asks the world for the scene named in the reflected `sceneName` field.
 */
#include "game/services/SceneLink.hpp"

#include "game/state/ClickSound.hpp"

namespace game {

void SceneLink::LoadScene() {
    playClick(world());
    world().loadScene(sceneName);
}

void SceneLink::Reflect(engine::TypeBuilder<SceneLink>& t) {
    t.field("sceneName", &SceneLink::sceneName).op("LoadScene", &SceneLink::LoadScene);
}

}  // namespace game
