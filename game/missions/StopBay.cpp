#include "game/missions/StopBay.hpp"

#include "game/missions/BayCommon.hpp"

namespace game {

using namespace game::missions;

void StopBay::start() {
    takeBuses(world(), Buses);
    passengerCount() = 0;
    isPassengerIsInTheBus = false;
    isInParkingPosition = false;
    isReadyTostartParking = false;
}

void StopBay::onTriggerEnter(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = true;
    if (auto* img = parkingImage.get()) img->gameObject().setActive(true);
}

void StopBay::onTriggerExit(engine::Component& other) {
    if (!isPlayer(other)) return;
    isInParkingPosition = false;
    showGauge(parkingImage, false);
}

void StopBay::update() {
    if (isInParkingPosition) {
        auto* img = parkingImage.get();
        if (img && img->fillAmount() < 1 && !isReadyTostartParking)
            img->setFillAmount(img->fillAmount() + time().deltaTime);
        else if (!isReadyTostartParking)
            activate();
    }
    if (passengerCount() == 1 && !isPassengerIsInTheBus) passengerArrived();
}

void StopBay::activate() {
    // The hold is done: the gauge and its "hold the bus" caption leave the screen (the bay may
    // be destroyed with the bus still inside, so no exit would hide them).
    showGauge(parkingImage, false);
    isReadyTostartParking = true;
    freezeBuses(Buses, &transform(), true);
    if (auto* c = MainCamera.get()) c->setActive(false);
    if (auto* c = ParkingCamera.get()) c->setActive(true);
    activated();
}

}  // namespace game
