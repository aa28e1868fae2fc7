/*
 * Fills in the steps that StopBay leaves open: its update() leads to activated() once the gauge is
 * full, the door button then starts the walk, and passengerArrived() follows when the shared count
 * reads 1.
 */
#include "game/missions/ParkingPositionScript.hpp"

#include "game/missions/BayCommon.hpp"

namespace game {

using namespace game::missions;

void ParkingPositionScript::activated() {
    if (auto* b = OpenGateButton.get()) b->setActive(true);
    if (auto* marker = gameObject().child(0)) marker->setActive(false);
    if (auto* arrow = gameObject().find("arrow")) arrow->setActive(false);
}

void ParkingPositionScript::DoorOpenButtonClicked() {
    startFirstPassengerWalk(gameObject());
    if (auto* b = OpenGateButton.get()) b->setActive(false);
}

void ParkingPositionScript::passengerArrived() {
    // StopBay::update() tests this flag, so a count still at 1 cannot bring the arrival round
    // again.
    isPassengerIsInTheBus = true;
    if (auto* c = MainCamera.get()) c->setActive(true);
    if (auto* c = ParkingCamera.get()) c->setActive(false);
    freezeBuses(Buses, nullptr, false);
    if (auto* next = FinalPosition.get()) next->setActive(true);
    // Comes last, after the cameras, buses and next bay have been handed over through this
    // object's own references.
    world().destroy(&gameObject());
}

void ParkingPositionScript::Reflect(engine::TypeBuilder<ParkingPositionScript>& t) {
    using S = ParkingPositionScript;
    reflectShared(t);
    t.field("OpenGateButton", &S::OpenGateButton)
        .field("FinalPosition", &S::FinalPosition)
        .op("DoorOpenButtonClicked", &S::DoorOpenButtonClicked);
}

}  // namespace game
