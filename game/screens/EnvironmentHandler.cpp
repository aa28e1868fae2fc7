/*
 * Passes the chosen environment to later scenes through `GameConstants::enviormentNo`, which needs
 * no object and so outlives this screen. The number is stored before the garage is loaded, so it
 * is already set when that scene starts.
 */
#include "game/screens/EnvironmentHandler.hpp"

#include "game/state/GameConstants.hpp"

namespace game {

void EnvironmentHandler::EnvironmentButtonClicked(int index) {
    GameConstants::enviormentNo = index;
    world().loadScene("BusSelection");
}

void EnvironmentHandler::BackButtonClicked() { world().loadScene("MainMenu"); }

void EnvironmentHandler::Reflect(engine::TypeBuilder<EnvironmentHandler>& t) {
    t.op("EnvironmentButtonClicked", &EnvironmentHandler::EnvironmentButtonClicked)
        .op("BackButtonClicked", &EnvironmentHandler::BackButtonClicked);
}

}  // namespace game
