#include "game/level/GameCompleteScript.hpp"

#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

void GameCompleteScript::NextButtonClicked() {
    playClick(world());
    showInterstitial(world());
    time().timeScale = 1;
    const int next = saturatingAdd(readPref(world(), keys::CurrentLevel), 1);
    writePref(world(), keys::CurrentLevel, next);
    if (next > kLastLevel)
        world().loadScene("MainMenu");
    else
        world().loadScene("Level" + std::to_string(next));
}

void GameCompleteScript::HomeButtonClicked() {
    playClick(world());
    showInterstitial(world());
    time().timeScale = 1;
    world().loadScene("MainMenu");
}

void GameCompleteScript::Reflect(engine::TypeBuilder<GameCompleteScript>& t) {
    t.op("NextButtonClicked", &GameCompleteScript::NextButtonClicked)
        .op("HomeButtonClicked", &GameCompleteScript::HomeButtonClicked);
}

}  // namespace game
