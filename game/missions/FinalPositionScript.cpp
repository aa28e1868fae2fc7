/*
 * Finishes a level at its last stop by filling in the steps StopBay leaves open. Activation clears
 * the bay's markers and starts the door timer, the door brings out the passengers, and the arrival
 * of one completes the level.
 */
#include "game/missions/FinalPositionScript.hpp"

#include "game/level/GameplayScript.hpp"
#include "game/missions/BayCommon.hpp"

namespace game {

using namespace game::missions;

void FinalPositionScript::activated() {
    if (auto* arrow = gameObject().find("arrow")) arrow->setActive(false);
    if (auto* marker = gameObject().child(0)) marker->setActive(false);
    Invoke("DoorOpenButtonClicked", kDoorDelay);
}

void FinalPositionScript::passengerArrived() {
    isPassengerIsInTheBus = true;
    if (auto* c = world().findObjectOfType<GameplayScript>()) c->ShowGameComplete();
}

void FinalPositionScript::DoorOpenButtonClicked() {
    // The passengers must be active before the first one is told to walk, as they are switched off
    // until now.
    if (auto* c = Characters.get()) c->setActive(true);
    startFirstPassengerWalk(gameObject());
}

void FinalPositionScript::Reflect(engine::TypeBuilder<FinalPositionScript>& t) {
    using S = FinalPositionScript;
    // Adds the fields common to the stops first, then the ones only this stop has.
    reflectShared(t);
    t.field("Characters", &S::Characters).op("DoorOpenButtonClicked", &S::DoorOpenButtonClicked);
}

}  // namespace game
