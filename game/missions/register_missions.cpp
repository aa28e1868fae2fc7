// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/missions/BreakBarriersScript.hpp"
#include "game/missions/ChallanPositionScript.hpp"
#include "game/missions/CheckPointScript.hpp"
#include "game/missions/CollisionDetection.hpp"
#include "game/missions/EnableTrafficColliders.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/HotelParkingScript.hpp"
#include "game/missions/Hotelfinallparking.hpp"
#include "game/missions/JunctionSignal.hpp"
#include "game/missions/NextStopIndicator.hpp"
#include "game/missions/ObjectiveFreeMode.hpp"
#include "game/missions/ParkingPositionScript.hpp"
#include "game/missions/ParkingboyScript.hpp"
#include "game/missions/PassengerEndPosition.hpp"
#include "game/missions/PassengerEndPositionFinalPosition.hpp"
#include "game/missions/Pedestrian.hpp"
#include "game/missions/PlayerSitInCar.hpp"
#include "game/missions/StuntFailScript.hpp"
#include "game/missions/StuntFinalPosition.hpp"
#include "game/missions/StuntJumpScript.hpp"
#include "game/missions/TrafficDriver.hpp"
#include "game/missions/TrafficSignal.hpp"
#include "game/missions/TrafficStop.hpp"
#include "game/missions/WalkAnimation.hpp"
#include "game/missions/carsstop.hpp"
#include "game/missions/wheelrotation.hpp"

namespace game {

// The results of the calls are discarded; they are made for their effect of registering the type.
// A new behaviour in this folder needs both its header among the includes and a line here.
void registerMissionTypes() {
    engine::typeOf<ParkingPositionScript>();
    engine::typeOf<FinalPositionScript>();
    engine::typeOf<NextStopIndicator>();
    engine::typeOf<PassengerEndPosition>();
    engine::typeOf<PassengerEndPositionFinalPosition>();
    engine::typeOf<TrafficStop>();
    // Its Reflect is empty, so it has no fields to describe, but it is listed like the others
    // because its work is done in trigger handlers of a behaviour.
    engine::typeOf<carsstop>();
    engine::typeOf<ChallanPositionScript>();
    engine::typeOf<CheckPointScript>();
    engine::typeOf<EnableTrafficColliders>();
    engine::typeOf<BreakBarriersScript>();
    engine::typeOf<CollisionDetection>();
    engine::typeOf<wheelrotation>();
    engine::typeOf<ExitCarScript>();
    engine::typeOf<PlayerSitInCar>();
    engine::typeOf<HotelParkingScript>();
    engine::typeOf<ParkingboyScript>();
    engine::typeOf<Hotelfinallparking>();
    engine::typeOf<TrafficSignal>();
    engine::typeOf<JunctionSignal>();
    engine::typeOf<Pedestrian>();
    // Reaches JunctionSignal and Pedestrian through their static live() lists, not by registered
    // name, so its place after them in this list carries no meaning for it.
    engine::typeOf<TrafficDriver>();
    engine::typeOf<ObjectiveFreeMode>();
    // Reads StuntFinalPosition::isOver directly as a C++ static, so it does not depend on that
    // type being registered first.
    engine::typeOf<StuntJumpScript>();
    engine::typeOf<StuntFailScript>();
    engine::typeOf<StuntFinalPosition>();
    engine::typeOf<WalkAnimation>();
}

}  // namespace game
