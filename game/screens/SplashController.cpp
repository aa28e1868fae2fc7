/*
 * Asks the platform to keep the screen awake, then loads the main menu three seconds after the
 * start.
 */
#include "game/screens/SplashController.hpp"

#include "engine/core/platform.hpp"

namespace game {

void SplashController::start() {
    if (auto* p = world().services.platform) p->setScreenNeverSleeps(true);
    StartCoroutine(LoadMainMenu());
}

engine::Co SplashController::LoadMainMenu() {
    co_await engine::WaitSeconds{3};
    world().loadSceneAsync("MainMenu");
}

}  // namespace game
