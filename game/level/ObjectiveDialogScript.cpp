/*
 * Switches the dialog object on and off and, on OK, moves the level into play. GameplayScript
 * brings its buttons back first, then the static isGameStarted flag is set and the dialog closes.
 */
#include "game/level/ObjectiveDialogScript.hpp"

#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

void ObjectiveDialogScript::ShowObjectiveDialog() { setActive(ObjectiveDialog, true); }

void ObjectiveDialogScript::HideObjectiveDialog() { setActive(ObjectiveDialog, false); }

void ObjectiveDialogScript::OkButtonClicked() {
    playClick(world());
    // The controller may be null, so each use is guarded and the dialog still closes without one.
    auto* controller = world().findObjectOfType<GameplayScript>();
    if (controller) controller->ShowGameButtons();
    // Comes after ShowGameButtons so that the meter and the nitro button end up hidden whatever
    // that call switched on.
    if (auto* meter = find("Meter")) meter->setActive(false);
    if (controller) setActive(controller->nitrobutton, false);
    if (auto* live = GameplayScript::instance.get()) live->check = true;
    GameplayScript::isGameStarted = true;
    HideObjectiveDialog();
}

void ObjectiveDialogScript::Reflect(engine::TypeBuilder<ObjectiveDialogScript>& t) {
    t.field("ObjectiveDialog", &ObjectiveDialogScript::ObjectiveDialog)
        .op("ShowObjectiveDialog", &ObjectiveDialogScript::ShowObjectiveDialog)
        .op("HideObjectiveDialog", &ObjectiveDialogScript::HideObjectiveDialog)
        .op("OkButtonClicked", &ObjectiveDialogScript::OkButtonClicked);
}

}  // namespace game
