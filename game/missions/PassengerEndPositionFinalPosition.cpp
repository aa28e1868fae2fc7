/*
 * Adds an arriving passenger to FinalPositionScript::PassengerCount, a separate count from the
 * intermediate stops', and switches the passenger off.
 */
#include "game/missions/PassengerEndPositionFinalPosition.hpp"

#include "game/missions/FinalPositionScript.hpp"

namespace game {

void PassengerEndPositionFinalPosition::onTriggerEnter(engine::Component& other) {
    if (other.gameObject().tag() != "passengers") return;
    FinalPositionScript::PassengerCount += 1;
    other.gameObject().setActive(false);
}

}  // namespace game
