/*
 * Handles the bus's finish and its knocks against barriers. The finish trigger stops the clock,
 * frees the camera, hides the buttons and sets isOver, then disables the fail zone's box and
 * schedules GameComplete, which asks the level controller for the completion screen.
 * StuntJumpScript reads the static isOver too, to leave the reset button hidden after the finish.
 */
#include "game/missions/StuntFinalPosition.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/VehicleStandardInput.hpp"

namespace game {

using namespace game::level;

// A static outlives the object, so without this a replayed level would begin already finished.
void StuntFinalPosition::start() { isOver = false; }

void StuntFinalPosition::onTriggerEnter(engine::Component& other) {
    // A second contact is ignored, so GameComplete is scheduled once per run.
    if (other.gameObject().tag() != "stuntfinalposition" || isOver) return;
    auto* controller = GameplayScript::instance.get();
    if (controller) controller->check = false;
    if (auto* cam = world().findWithTag("MainCamera"))
        if (auto* follow = cam->getComponent<engine::FollowCamera>()) follow->clearTarget();
    if (controller) controller->HideGameButtons();
    isOver = true;
    setActive(completeText, true);
    if (auto* input = world().findObjectOfType<VehicleStandardInput>()) input->MySteerInput = -1;
    // Found even when switched off: a fail zone that is off now must stay off if it comes back.
    if (auto* fail = world().findIncludingInactive("stuntfailshow")) {
        // Just the box is disabled; the object's own active state is left alone.
        if (auto* box = fail->getComponent<engine::BoxCollider>()) box->setEnabled(false);
    } else {
        engine::Log::engine("stunt finish: no scene object \"stuntfailshow\" to switch off");
    }
    Invoke("GameComplete", kCompleteDelay);
}

void StuntFinalPosition::GameComplete() {
    if (auto* c = GameplayScript::instance.get()) c->ShowAdGameComplete();
}

void StuntFinalPosition::onCollisionEnter(engine::Component& other) {
    engine::GameObject& hit = other.gameObject();
    if (hit.tag() != "barrier") return;
    // A kinematic body does not react to impacts; clearing the flag lets the barrier topple.
    if (auto* rb = hit.getComponent<engine::Rigidbody>()) rb->setKinematic(false);
    // Without the tag, later hits on this barrier return at the check above.
    hit.setTag("Untagged");
}

void StuntFinalPosition::Reflect(engine::TypeBuilder<StuntFinalPosition>& t) {
    t.field("completeText", &StuntFinalPosition::completeText)
        .staticField("isOver", &StuntFinalPosition::isOver)
        .op("GameComplete", &StuntFinalPosition::GameComplete);
}

}  // namespace game
