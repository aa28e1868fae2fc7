#include "game/missions/ParkingPositionScript.hpp"

#include "game/missions/BayCommon.hpp"

namespace game {

using namespace game::missions;

void ParkingPositionScript::start() {
    takeBuses(world(), Buses);
    PassengerCount = 0;
    isPassengerIsInTheBus = false;
    isInParkingPosition = false;
    isReadyTostartParking = false;
}

void ParkingPositionScript::onTriggerEnter(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = true;
    if (auto* img = parkingImage.get()) img->gameObject().setActive(true);
}

void ParkingPositionScript::onTriggerExit(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = false;
    showGauge(parkingImage, false);
}

void ParkingPositionScript::update() {
    if (isInParkingPosition) {
        auto* img = parkingImage.get();
        if (img && img->fillAmount() < 1 && !isReadyTostartParking)
            img->setFillAmount(img->fillAmount() + time().deltaTime);
        else if (!isReadyTostartParking)
            activate();
    }
    if (PassengerCount == 1 && !isPassengerIsInTheBus) finish();
}

void ParkingPositionScript::activate() {
    // The hold is done: the gauge and its "hold the bus" caption leave the screen (the bay may
    // be destroyed with the bus still inside, so no exit would hide them).
    showGauge(parkingImage, false);
    isReadyTostartParking = true;
    freezeBuses(Buses, &transform(), true);
    if (auto* c = MainCamera.get()) c->setActive(false);
    if (auto* c = ParkingCamera.get()) c->setActive(true);
    if (auto* b = OpenGateButton.get()) b->setActive(true);
    if (auto* marker = gameObject().child(0)) marker->setActive(false);
    if (auto* arrow = gameObject().find("arrow")) arrow->setActive(false);
}

void ParkingPositionScript::DoorOpenButtonClicked() {
    startFirstPassengerWalk(gameObject());
    if (auto* b = OpenGateButton.get()) b->setActive(false);
}

void ParkingPositionScript::finish() {
    isPassengerIsInTheBus = true;
    if (auto* c = MainCamera.get()) c->setActive(true);
    if (auto* c = ParkingCamera.get()) c->setActive(false);
    freezeBuses(Buses, nullptr, false);
    if (auto* next = FinalPosition.get()) next->setActive(true);
    world().destroy(&gameObject());
}

void ParkingPositionScript::Reflect(engine::TypeBuilder<ParkingPositionScript>& t) {
    t.field("isInParkingPosition", &ParkingPositionScript::isInParkingPosition)
        .field("isReadyTostartParking", &ParkingPositionScript::isReadyTostartParking)
        .field("parkingImage", &ParkingPositionScript::parkingImage)
        .field("MainCamera", &ParkingPositionScript::MainCamera)
        .field("ParkingCamera", &ParkingPositionScript::ParkingCamera)
        .field("Buses", &ParkingPositionScript::Buses)
        .field("OpenGateButton", &ParkingPositionScript::OpenGateButton)
        .field("isPassengerIsInTheBus", &ParkingPositionScript::isPassengerIsInTheBus)
        .field("FinalPosition", &ParkingPositionScript::FinalPosition)
        .op("DoorOpenButtonClicked", &ParkingPositionScript::DoorOpenButtonClicked);
}

}  // namespace game
