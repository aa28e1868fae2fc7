/*
 * Handles boarding the bus on foot: the trigger callbacks show or hide the enter button, and
 * pressing it swaps the walking controls for the driving ones. ExitCarScript is the counterpart,
 * looked up for its speed meter and for CarKinematicFalse, which lets the buses move again.
 */
#include "game/missions/PlayerSitInCar.hpp"

#include "engine/core/log.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

void PlayerSitInCar::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "sitcar")) return;
    setActive(enterCarButton, true);
    engine::Log::write("here");
}

// Repeats while contact lasts, so a button hidden by one collider leaving comes back if another is
// still inside.
void PlayerSitInCar::onTriggerStay(engine::Component&) { setActive(enterCarButton, true); }

void PlayerSitInCar::onTriggerExit(engine::Component&) { setActive(enterCarButton, false); }

void PlayerSitInCar::EnterButtonClicked() {
    // One lookup serves both uses below; a null result skips the meter and is reported at the end.
    auto* exit = world().findObjectOfType<ExitCarScript>(true);
    if (exit) setActive(exit->speedmeter, true);
    // Out of range: the camera stays where it is (busEntry says so in the log).
    if (auto* pivot = busEntry(world(), carCom, *this, "carCom")) followWith(world(), pivot, true);
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->ShowGameButtons();
    setActive(joystick, false);
    setActive(player, false);
    // Hidden directly, so this does not depend on an exit event reaching the trigger.
    setActive(enterCarButton, false);
    setActive(exitButton, true);
    if (exit)
        exit->CarKinematicFalse();
    else
        dataProblem(*this, "the scene has no ExitCarScript; the buses stay frozen");
}

void PlayerSitInCar::Reflect(engine::TypeBuilder<PlayerSitInCar>& t) {
    t.field("carCom", &PlayerSitInCar::carCom)
        .field("player", &PlayerSitInCar::player)
        .field("enterCarButton", &PlayerSitInCar::enterCarButton)
        .field("joystick", &PlayerSitInCar::joystick)
        .field("exitButton", &PlayerSitInCar::exitButton)
        .op("EnterButtonClicked", &PlayerSitInCar::EnterButtonClicked);
}

}  // namespace game
