// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/ParkingPositionScript.hpp"
#include "game/missions/PassengerEndPosition.hpp"
#include "game/missions/PassengerEndPositionFinalPosition.hpp"

namespace game {

void registerMissionTypes() {
    engine::typeOf<ParkingPositionScript>();
    engine::typeOf<FinalPositionScript>();
    engine::typeOf<PassengerEndPosition>();
    engine::typeOf<PassengerEndPositionFinalPosition>();
}

}  // namespace game
