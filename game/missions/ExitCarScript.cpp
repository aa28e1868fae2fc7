/*
 * Switches the player from driving to walking, and later plays out the ending that follows the
 * fine. Leaving the bus is a single step in ExitCarClicked, reached by the on-screen button or by
 * the key that update polls. The ending is a chain of delayed calls: the OK handler queues the
 * dance question, and the answer queues Gamecomplete, with StartDance ahead of it on a yes. Object
 * references are looked up when needed, and an unset one skips its own step.
 */
#include "game/missions/ExitCarScript.hpp"

#include "engine/core/input.hpp"
#include "engine/core/log.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/DrivingInput.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/ChallanPositionScript.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

// Covers every bus in the list, not just the driven one, and passes over empty entries. A
// kinematic body ignores forces and collisions, so a parked bus cannot roll away or be pushed
// while the driver is on foot.
void ExitCarScript::freezeAll(bool kinematic) {
    for (auto& b : carKinematic)
        if (auto* rb = b.get()) rb->setKinematic(kinematic);
}

// The controls, camera and buses switch over before the standing place is looked up, so the change
// to walking completes even when there is no place for the selected bus.
void ExitCarScript::ExitCarClicked() {
    setActive(speedmeter, false);
    engine::Log::write("Exit Car button Clicked");
    setActive(player, true);
    setActive(joystick, true);
    setActive(exitCarButton, false);
    followWith(world(), playerCom.get(), false);
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->HideGameButtons();
    freezeAll(true);
    // Out of range: the walker stays where it is (busEntry says so in the log).
    if (auto* at = busEntry(world(), playerPos, *this, "playerPos"))
        if (auto* p = player.get()) {
            // Both position and rotation are taken from the marker, so turning the marker in the
            // level also turns the way the walker faces on stepping out.
            p->transform().setPosition(at->transform().position());
            p->transform().setRotation(at->transform().rotation());
        }
}

void ExitCarScript::update() {
    if (!world().input().getKeyDown(engine::Key::E) || !levelRunning(world())) return;
    engine::Button* b = engine::findUsableButton(world(), "PlayerSitInCar.EnterButtonClicked");
    if (!b) b = engine::findUsableButton(world(), "ExitCarScript.ExitCarClicked");
    if (!b) return;
    // The press goes through the button itself, so the key runs whatever the button is bound to
    // and needs no separate path into this class.
    b->pointerDown();
    b->pointerUp();
    b->click();
}

void ExitCarScript::CarKinematicFalse() { freezeAll(false); }

// Closes the fine dialog and silences GPsound at once; only the dance question waits. The string
// given to Invoke matches an op name in Reflect, so rename the two together.
void ExitCarScript::OkButtonclicked() {
    if (auto* spot = world().findObjectOfType<ChallanPositionScript>(true)) spot->DialougeBoxFalse();
    if (auto* music = GPsound.get()) music->setEnabled(false);
    Invoke("ShowDancingDialog", kDanceQuestionDelay);
}

void ExitCarScript::ShowDancingDialog() { setActive(DanceDialog, true); }

// Both timers start from the answer, not from each other: the dance begins at 1 s and the level
// completes at 18 s, which leaves 17 s of dancing. Lengthening kDanceStartDelay therefore shortens
// the dance.
void ExitCarScript::DanceDialogYesButtonClicked() {
    InvokeGameCompleteAfterDance();
    setActive(DanceDialog, false);
    Invoke("StartDance", kDanceStartDelay);
}

// StartDance is not queued on this path, so the figures stay as they are and Dancesound is not
// switched on before the level completes.
void ExitCarScript::DanceDialogNoButtonClicked() {
    InvokeGameCompleteWithoutDance();
    setActive(DanceDialog, false);
}

void ExitCarScript::InvokeGameCompleteAfterDance() { Invoke("Gamecomplete", kCompleteAfterDance); }
void ExitCarScript::InvokeGameCompleteWithoutDance() { Invoke("Gamecomplete", kCompleteWithoutDance); }

// The music is switched on before the figure is checked, so it plays even when PlayerAnimator is
// unset and the swap of figures is abandoned.
void ExitCarScript::StartDance() {
    if (auto* music = Dancesound.get()) music->setEnabled(true);
    engine::GameObject* figure = PlayerAnimator.get();
    if (!figure) {
        dataProblem(*this, "PlayerAnimator is unset; nobody dances");
        return;
    }
    // "Harry" stays in the world where it stands, and stays active, once the figure goes.
    if (auto* harry = figure->find("Harry")) harry->setParent(nullptr, true);
    // The dancer takes over the figure's position but keeps its own rotation. The name of the
    // animation flag comes from the Animator, so it is not fixed here.
    if (auto* dancer = FakePoliceMan.get()) {
        dancer->setActive(true);
        dancer->transform().setPosition(figure->transform().position());
        if (auto* a = dancer->getComponent<engine::render::Animator>()) a->SetBool(a->danceParameter, true);
    }
    figure->setActive(false);
}

// The shared end of both answers; it does nothing when no GameplayScript is found.
void ExitCarScript::Gamecomplete() {
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->ShowGameComplete();
}

void ExitCarScript::Reflect(engine::TypeBuilder<ExitCarScript>& t) {
    // The op names serve two callers: buttons, as in the "ExitCarScript.ExitCarClicked" that
    // update searches for, and the delayed calls made through Invoke.
    t.field("playerPos", &ExitCarScript::playerPos)
        .field("player", &ExitCarScript::player)
        .field("joystick", &ExitCarScript::joystick)
        .field("carKinematic", &ExitCarScript::carKinematic)
        .field("playerCom", &ExitCarScript::playerCom)
        .field("exitCarButton", &ExitCarScript::exitCarButton)
        .field("PlayerAnimator", &ExitCarScript::PlayerAnimator)
        .field("FakePoliceMan", &ExitCarScript::FakePoliceMan)
        .field("MyJoystick", &ExitCarScript::MyJoystick)
        .field("GPsound", &ExitCarScript::GPsound)
        .field("Dancesound", &ExitCarScript::Dancesound)
        .field("DanceDialog", &ExitCarScript::DanceDialog)
        .field("speedmeter", &ExitCarScript::speedmeter)
        .op("ExitCarClicked", &ExitCarScript::ExitCarClicked)
        .op("CarKinematicFalse", &ExitCarScript::CarKinematicFalse)
        .op("OkButtonclicked", &ExitCarScript::OkButtonclicked)
        .op("DanceDialogYesButtonClicked", &ExitCarScript::DanceDialogYesButtonClicked)
        .op("DanceDialogNoButtonClicked", &ExitCarScript::DanceDialogNoButtonClicked)
        .op("InvokeGameCompleteAfterDance", &ExitCarScript::InvokeGameCompleteAfterDance)
        .op("InvokeGameCompleteWithoutDance", &ExitCarScript::InvokeGameCompleteWithoutDance)
        .op("Gamecomplete", &ExitCarScript::Gamecomplete)
        .op("ShowDancingDialog", &ExitCarScript::ShowDancingDialog)
        .op("StartDance", &ExitCarScript::StartDance);
}

}  // namespace game
