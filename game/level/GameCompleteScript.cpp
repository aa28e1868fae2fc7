#include "game/level/GameCompleteScript.hpp"

#include <algorithm>

#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

namespace {

/// The scene is one the game can load (in the build list); a world without a provider trusts
/// the name.
bool inBuild(engine::World& w, const std::string& scene) {
    auto* provider = w.sceneProvider();
    if (!provider) return true;
    const auto& order = provider->buildOrder();
    return std::find(order.begin(), order.end(), scene) != order.end();
}

}  // namespace

void GameCompleteScript::NextButtonClicked() {
    playClick(world());
    showInterstitial(world());
    time().timeScale = 1;
    const int next = saturatingAdd(readPref(world(), keys::CurrentLevel), 1);
    writePref(world(), keys::CurrentLevel, next);
    // Past the last level, or a stored level that has no scene (free mode pays and moves on from
    // whatever "CurrentLevel" holds): the main menu, never the error page.
    const std::string scene = "Level" + std::to_string(next);
    if (next < 1 || next > kLastLevel || !inBuild(world(), scene))
        world().loadScene("MainMenu");
    else
        world().loadScene(scene);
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
