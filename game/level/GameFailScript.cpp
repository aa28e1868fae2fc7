/*
 * Both handlers play the click, show an interstitial and return the clock to normal speed before
 * asking the world for a scene; they differ in the scene they load.
 */
#include "game/level/GameFailScript.hpp"

#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

void GameFailScript::RestartButtonClicked() {
    time().timeScale = 1;
    playClick(world());
    showInterstitial(world());
    world().reloadActiveScene();
}

void GameFailScript::HomeButtonClicked() {
    playClick(world());
    showInterstitial(world());
    // Set before the load is requested, so the level's time scale is back at 1 whatever it was
    // when the dialog opened.
    time().timeScale = 1;
    world().loadScene("MainMenu");
}

void GameFailScript::Reflect(engine::TypeBuilder<GameFailScript>& t) {
    t.op("RestartButtonClicked", &GameFailScript::RestartButtonClicked)
        .op("HomeButtonClicked", &GameFailScript::HomeButtonClicked);
}

}  // namespace game
