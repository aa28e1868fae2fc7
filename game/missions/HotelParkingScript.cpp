/*
 * Handles the bus's stop at the hotel door and passes the mission on to the valet. The triggers
 * set and clear a flag, and update fills the gauge while it is set. On a full gauge
 * PlayerParkingPostionTransform freezes the bus and swaps the path, button and dialog. The
 * dialog's OK then prepares the ParkingboyScript found in the world.
 */
#include "game/missions/HotelParkingScript.hpp"

#include "engine/physics/box_collider.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/MissionCommon.hpp"
#include "game/missions/ParkingboyScript.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

void HotelParkingScript::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "sitcar")) return;
    enableImage(parkingimage, true);
    isparkingtrue = true;
}

void HotelParkingScript::onTriggerExit(engine::Component&) {
    isparkingtrue = false;
    if (auto* img = parkingimage.get()) img->setFillAmount(0);
    enableImage(parkingimage, false);
    // Brings back the gauge object and the path that a completed stop hides; the exit button, the
    // dialog and the hint keep their state.
    setActive(parkingimageobject, true);
    setActive(hotelparkingpath, true);
    setActive(parkingboypath, false);
}

void HotelParkingScript::update() {
    auto* img = parkingimage.get();
    // A full gauge ends the updates, so the parking step runs from here once per fill. Leaving
    // empties the gauge, and a new entry can run it again.
    if (!img || !isparkingtrue || img->fillAmount() >= 1) return;
    img->setFillAmount(img->fillAmount() + time().deltaTime);
    // Called on each filling frame; the method itself returns until the gauge is full.
    PlayerParkingPostionTransform();
}

void HotelParkingScript::PlayerParkingPostionTransform() {
    auto* img = parkingimage.get();
    // The exact test relies on the image capping its fill at 1: from 0.99, a 0.02 s frame has to
    // read back as 1, not 1.01.
    if (!img || img->fillAmount() != 1) return;
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->HideGameButtons();
    // The image component and the gauge object are separate switches, and onTriggerExit restores
    // only the object. The image waits for the next entry.
    enableImage(parkingimage, false);
    // Out of range: no bus is frozen (busEntry says so in the log).
    if (auto* rb = busEntry(world(), car, *this, "car")) rb->setKinematic(true);
    setActive(parkingimageobject, false);
    setActive(exitcarbutton, true);
    setActive(hotelparkingpath, false);
    setActive(parkingboypath, true);
    setActive(hotelparkingobjectivedialouge, true);
    if (auto* h = hint.get()) h->text = parkedHint;
}

void HotelParkingScript::OKhotelparkingobjectivedialougeclicked() {
    auto* valet = world().findObjectOfType<ParkingboyScript>(true);
    if (valet) setActive(valet->arrow, true);
    // Closed before the missing-valet return, so the player is not left behind an open dialog.
    setActive(hotelparkingobjectivedialouge, false);
    if (!valet) {
        dataProblem(*this, "the scene has no ParkingboyScript; nobody meets the driver");
        return;
    }
    if (auto* box = valet->getComponent<engine::BoxCollider>()) box->setEnabled(true);
}

void HotelParkingScript::Reflect(engine::TypeBuilder<HotelParkingScript>& t) {
    t.field("parkingimage", &HotelParkingScript::parkingimage)
        .field("car", &HotelParkingScript::car)
        .field("parkingimageobject", &HotelParkingScript::parkingimageobject)
        .field("exitcarbutton", &HotelParkingScript::exitcarbutton)
        .field("hotelparkingpath", &HotelParkingScript::hotelparkingpath)
        .field("hotelparkingobjectivedialouge", &HotelParkingScript::hotelparkingobjectivedialouge)
        .field("parkingboypath", &HotelParkingScript::parkingboypath)
        .field("hint", &HotelParkingScript::hint)
        .field("parkedHint", &HotelParkingScript::parkedHint)
        .op("PlayerParkingPostionTransform", &HotelParkingScript::PlayerParkingPostionTransform)
        .op("OKhotelparkingobjectivedialougeclicked",
            &HotelParkingScript::OKhotelparkingobjectivedialougeclicked);
}

}  // namespace game
