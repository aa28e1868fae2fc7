// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/ObjectiveFreeMode.hpp"
#include "game/missions/ParkingPositionScript.hpp"
#include "game/missions/PassengerEndPosition.hpp"
#include "game/missions/PassengerEndPositionFinalPosition.hpp"
#include "game/missions/StuntFailScript.hpp"
#include "game/missions/StuntFinalPosition.hpp"
#include "game/missions/StuntJumpScript.hpp"

namespace game {

void registerMissionTypes() {
    engine::typeOf<ParkingPositionScript>();
    engine::typeOf<FinalPositionScript>();
    engine::typeOf<PassengerEndPosition>();
    engine::typeOf<PassengerEndPositionFinalPosition>();
    engine::typeOf<ObjectiveFreeMode>();
    engine::typeOf<StuntJumpScript>();
    engine::typeOf<StuntFailScript>();
    engine::typeOf<StuntFinalPosition>();
}

}  // namespace game
