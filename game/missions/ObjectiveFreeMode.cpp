/*
 * Opens and closes the free-roaming scene's start dialog and, on OK, turns the scene over to
 * driving: buttons on, two gauges off, started flag set, dialog closed.
 */
#include "game/missions/ObjectiveFreeMode.hpp"

#include "engine/core/log.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

void ObjectiveFreeMode::ShowObjectiveDialog() { setActive(ObjectiveDialog, true); }

void ObjectiveFreeMode::HideObjectiveDialog() { setActive(ObjectiveDialog, false); }

void ObjectiveFreeMode::OkButtonClicked() {
    playClick(world());
    // Without a GameplayScript in the scene the buttons stay as they are, and the steps below
    // still run.
    if (auto* controller = world().findObjectOfType<GameplayScript>()) controller->ShowGameButtons();
    // A scene that lacks one of these still starts: the player only loses a hidden gauge.
    for (const char* name : {"Meter", "timebar"}) {
        if (auto* g = find(name))
            g->setActive(false);
        else
            engine::Log::engine(std::string("free mode: no active scene object \"") + name + "\" to hide");
    }
    // A static flag, so it is set whether or not a GameplayScript was found above.
    GameplayScript::isGameStarted = true;
    HideObjectiveDialog();
}

void ObjectiveFreeMode::Reflect(engine::TypeBuilder<ObjectiveFreeMode>& t) {
    t.field("ObjectiveDialog", &ObjectiveFreeMode::ObjectiveDialog)
        .op("ShowObjectiveDialog", &ObjectiveFreeMode::ShowObjectiveDialog)
        .op("HideObjectiveDialog", &ObjectiveFreeMode::HideObjectiveDialog)
        .op("OkButtonClicked", &ObjectiveFreeMode::OkButtonClicked);
}

}  // namespace game
