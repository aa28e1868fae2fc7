/*
 * Adds an arriving passenger to ParkingPositionScript::PassengerCount, which that stop's update
 * polls, then switches the passenger off.
 */
#include "game/missions/PassengerEndPosition.hpp"

#include "game/missions/ParkingPositionScript.hpp"

namespace game {

void PassengerEndPosition::onTriggerEnter(engine::Component& other) {
    if (other.gameObject().tag() != "passengers") return;
    ParkingPositionScript::PassengerCount += 1;
    other.gameObject().setActive(false);
}

}  // namespace game
