/*
 * Steps through the pictures on a repeating timer, with currentImg holding the next one to show
 * between calls.
 */
#include "game/screens/MainMenuAnimationScript.hpp"

#include "game/screens/LoadingScreen.hpp"

namespace game {

void MainMenuAnimationScript::start() {
    time().timeScale = 1;
    currentImg = 1;
    // The first call has no delay. The method is given as a string, so renaming playAnimation
    // means changing this text too.
    InvokeRepeating("playAnimation", 0, 6);
}

void MainMenuAnimationScript::playAnimation() {
    HideAll();
    const engine::Ref<engine::GameObject>* pics[] = {&img1, &img2, &img3, &img4};
    if (currentImg >= 1 && currentImg <= 4) game::setActive(*pics[currentImg - 1], true);
    // After picture 4 the number returns to 1. A value outside 1 ... 4, say 7, shows no picture
    // for that turn and also restarts at 1.
    currentImg = currentImg >= 1 && currentImg < 4 ? currentImg + 1 : 1;
}

void MainMenuAnimationScript::HideAll() {
    for (auto* p : {&img1, &img2, &img3, &img4}) game::setActive(*p, false);
}

void MainMenuAnimationScript::Reflect(engine::TypeBuilder<MainMenuAnimationScript>& t) {
    t.field("img1", &MainMenuAnimationScript::img1)
        .field("img2", &MainMenuAnimationScript::img2)
        .field("img3", &MainMenuAnimationScript::img3)
        .field("img4", &MainMenuAnimationScript::img4)
        .field("currentImg", &MainMenuAnimationScript::currentImg)
        .op("playAnimation", &MainMenuAnimationScript::playAnimation)
        .op("HideAll", &MainMenuAnimationScript::HideAll);
}

}  // namespace game
