/*
 * Plays the closing shot of the parked bus and then completes the level. Once the gauge is full,
 * update repeats the freeze, camera and button steps on each frame the bus stays. Only the
 * completion timer and the range report are latched, and this class does not reset them, so a
 * second entry schedules nothing new. Leaving does not cancel a completion already scheduled.
 */
#include "game/missions/Hotelfinallparking.hpp"

#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

void Hotelfinallparking::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "sitcar")) return;
    enableImage(parkingimage, true);
    Isfinalparking = true;
}

void Hotelfinallparking::onTriggerExit(engine::Component&) {
    Isfinalparking = false;
    if (auto* img = parkingimage.get()) img->setFillAmount(0);
    enableImage(parkingimage, false);
}

void Hotelfinallparking::update() {
    auto* img = parkingimage.get();
    if (!img || !Isfinalparking) return;
    if (img->fillAmount() < 1) img->setFillAmount(img->fillAmount() + time().deltaTime);
    // Tested after the fill, so the frame that fills the gauge already parks the bus.
    if (img->fillAmount() != 1) return;
    const int n = selectedBus(world());
    // The number indexes both lists, so it has to fit both: bus 5 with five buses but four pivots
    // counts as out of range and is not frozen.
    if (n >= 1 && n <= int(car.size()) && n <= int(carcom.size())) {
        setBusKinematic(car[size_t(n - 1)].get(), true);
        if (auto* pivot = carcom[size_t(n - 1)].get()) {
            engine::Vec3 e = pivot->transform().eulerAngles();
            // At 0.5 degrees a frame a full circle takes 720 frames, or 12 s at 60 frames a
            // second.
            pivot->transform().setEulerAngles({e.x, e.y + kTurnDegreesPerFrame, e.z});
        }
    } else if (!rangeReported_) {
        rangeReported_ = true;  // once, not every frame the bus stays parked
        dataProblem(*this, describeBusNumber(n) + " has no bus in the lists; the camera does not circle");
    }
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->HideGameButtons();
    // The null target keeps the camera on what it already follows and just ends the trailing.
    followWith(world(), nullptr, false);
    enableImage(parkingimage, false);
    if (auto* path = gameObject().find("parking path")) path->setActive(false);
    if (!completionScheduled_) {
        // Without this latch each parked frame would queue another completion.
        completionScheduled_ = true;
        Invoke("ShowgameComplete", kCompleteAfter);
    }
}

void Hotelfinallparking::ShowgameComplete() {
    if (auto* gp = world().findObjectOfType<GameplayScript>(true)) gp->ShowGameComplete();
}

void Hotelfinallparking::Reflect(engine::TypeBuilder<Hotelfinallparking>& t) {
    t.field("parkingimage", &Hotelfinallparking::parkingimage)
        .field("car", &Hotelfinallparking::car)
        .field("carcom", &Hotelfinallparking::carcom)
        .op("ShowgameComplete", &Hotelfinallparking::ShowgameComplete);
}

}  // namespace game
