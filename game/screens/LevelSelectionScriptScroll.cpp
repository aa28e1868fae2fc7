/*
 * Stores the chosen level and then changes scene in the same call, with no coroutine or percentage
 * to advance, so the store is what carries the choice to the next screen.
 */
#include "game/screens/LevelSelectionScriptScroll.hpp"

#include "engine/ui/ui_components.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void LevelSelectionScriptScroll::start() { time().timeScale = 1; }

void LevelSelectionScriptScroll::LevelButtonClicked(int level) {
    playClick(world());
    // The index becomes a level number before it is stored: the button of level 5 passes 4 and 5
    // is written.
    writePref(world(), keys::CurrentLevel, saturatingAdd(level, 1));
    // The overlay object stays on in this layout; only its picture is switched on.
    if (auto* g = world().find("Loading"))
        if (auto* img = g->getComponent<engine::Image>()) img->setEnabled(true);
    world().loadScene("Environment Selection");
}

void LevelSelectionScriptScroll::BackButtonClicked() {
    playClick(world());
    world().loadScene("MainMenu");
}

void LevelSelectionScriptScroll::Reflect(engine::TypeBuilder<LevelSelectionScriptScroll>& t) {
    t.op("LevelButtonClicked", &LevelSelectionScriptScroll::LevelButtonClicked)
        .op("BackButtonClicked", &LevelSelectionScriptScroll::BackButtonClicked);
}

}  // namespace game
