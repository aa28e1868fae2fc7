#include "game/missions/FinalPositionScript.hpp"

#include "game/level/GameplayScript.hpp"
#include "game/missions/BayCommon.hpp"

namespace game {

using namespace game::missions;

void FinalPositionScript::start() {
    takeBuses(world(), Buses);
    PassengerCount = 0;
    isPassengerIsInTheBus = false;
    isInParkingPosition = false;
    isReadyTostartParking = false;
}

void FinalPositionScript::onTriggerEnter(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = true;
    if (auto* img = parkingImage.get()) img->gameObject().setActive(true);
}

void FinalPositionScript::onTriggerExit(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = false;
    showGauge(parkingImage, false);
}

void FinalPositionScript::update() {
    if (isInParkingPosition) {
        auto* img = parkingImage.get();
        if (img && img->fillAmount() < 1 && !isReadyTostartParking)
            img->setFillAmount(img->fillAmount() + time().deltaTime);
        else if (!isReadyTostartParking)
            activate();
    }
    if (PassengerCount == 1 && !isPassengerIsInTheBus) {
        isPassengerIsInTheBus = true;
        if (auto* c = world().findObjectOfType<GameplayScript>()) c->ShowGameComplete();
    }
}

void FinalPositionScript::activate() {
    // The hold is done: the gauge and its "hold the bus" caption leave the screen (the bay may
    // be destroyed with the bus still inside, so no exit would hide them).
    showGauge(parkingImage, false);
    isReadyTostartParking = true;
    freezeBuses(Buses, &transform(), true);
    if (auto* c = MainCamera.get()) c->setActive(false);
    if (auto* c = ParkingCamera.get()) c->setActive(true);
    if (auto* arrow = gameObject().find("arrow")) arrow->setActive(false);
    if (auto* marker = gameObject().child(0)) marker->setActive(false);
    Invoke("DoorOpenButtonClicked", kDoorDelay);
}

void FinalPositionScript::DoorOpenButtonClicked() {
    if (auto* c = Characters.get()) c->setActive(true);
    startFirstPassengerWalk(gameObject());
}

void FinalPositionScript::Reflect(engine::TypeBuilder<FinalPositionScript>& t) {
    t.field("isInParkingPosition", &FinalPositionScript::isInParkingPosition)
        .field("isReadyTostartParking", &FinalPositionScript::isReadyTostartParking)
        .field("parkingImage", &FinalPositionScript::parkingImage)
        .field("MainCamera", &FinalPositionScript::MainCamera)
        .field("ParkingCamera", &FinalPositionScript::ParkingCamera)
        .field("Buses", &FinalPositionScript::Buses)
        .field("isPassengerIsInTheBus", &FinalPositionScript::isPassengerIsInTheBus)
        .field("Characters", &FinalPositionScript::Characters)
        .op("DoorOpenButtonClicked", &FinalPositionScript::DoorOpenButtonClicked);
}

}  // namespace game
