/*
 * Halts this car and offers the stop-car button when the bus enters its trigger, and undoes both
 * when the bus leaves. Entry records the car twice: in `car`, which setWheels() uses, and in the
 * static TrafficCar, which all stops share. StopCarClicked() works on TrafficCar, so it reaches
 * the last car approached whichever stop's handler the button calls.
 */
#include "game/missions/TrafficStop.hpp"

#include "engine/core/log.hpp"
#include "engine/navigation/path_follower.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/MissionCommon.hpp"
#include "game/missions/wheelrotation.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

namespace {
// Gives null both for a null car and for a car without a follower, so a lookup result can be
// passed in unchecked.
engine::PathFollower* followerOf(engine::GameObject* car) {
    return car ? car->getComponent<engine::PathFollower>() : nullptr;
}
}  // namespace

void TrafficStop::start() {
    if (!gameObject().find("parking pathParent"))
        dataProblem(*this, "the car has no child \"parking pathParent\"");
    if (!car) dataProblem(*this, "car is unset; it is set when the bus comes up");
}

void TrafficStop::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "sitcar")) return;
    if (auto* f = followerOf(&gameObject())) f->Pause();
    setActive(stopcarButton, true);
    TrafficCar = gameObject().ref();
    engine::Log::write("traffice is stop by car");
    // Has to come before WheelRotationFalse(), which works on `car`; while that is unset the call
    // would only report a data problem and the wheels would keep turning.
    car = gameObject().ref();
    WheelRotationFalse();
}

void TrafficStop::onTriggerExit(engine::Component& other) {
    if (!tagged(other, "sitcar")) return;
    if (auto* f = followerOf(&gameObject())) f->Resume();
    setActive(stopcarButton, false);
    WheelRotationTrue();
    auto* path = parkingpath.get();
    // An active path here means the car had been sent to pull over. The path is hidden again, the
    // follower of the last car approached resumes, and the button image that StopCarClicked()
    // disabled is enabled for the next use.
    if (path && path->activeInHierarchy()) {
        path->setActive(false);
        if (auto* f = followerOf(TrafficCar.get())) f->Resume();
        enableImage(stopcarbuttonimage, true);
    }
}

void TrafficStop::StopCarClicked() {
    engine::GameObject* target = TrafficCar.get();
    if (!target) {
        dataProblem(*this, "the stop-car button was pressed before the bus came up to any car");
    } else if (auto* holder = target->find("parking pathParent")) {
        if (auto* pullOver = holder->child(0))
            pullOver->setActive(true);
        else
            dataProblem(*this, "\"parking pathParent\" of \"" + target->path() + "\" has no pull-over path");
    } else {
        dataProblem(*this, "traffic car \"" + target->path() + "\" has no child \"parking pathParent\"");
    }
    // `target` may still be null here. A missing car or path is only reported, so the button is
    // hidden and the driver sent out in those cases too.
    if (auto* f = followerOf(target)) f->Pause();
    setActive(stopcarButton, false);
    enableImage(stopcarbuttonimage, false);
    if (auto* exit = world().findObjectOfType<ExitCarScript>(true))
        exit->ExitCarClicked();
    else
        dataProblem(*this, "the scene has no ExitCarScript; the driver stays in the bus");
    engine::Log::write("Working");
}

void TrafficStop::setWheels(bool spinning) {
    engine::GameObject* c = car.get();
    if (!c) {
        dataProblem(*this, "car is unset; its wheels are left as they are");
        return;
    }
    // A car without a wheelrotation is passed over silently, whereas an unset `car` is reported
    // above.
    if (auto* w = c->getComponent<wheelrotation>()) w->setEnabled(spinning);
}

void TrafficStop::WheelRotationFalse() { setWheels(false); }
void TrafficStop::WheelRotationTrue() { setWheels(true); }

void TrafficStop::Reflect(engine::TypeBuilder<TrafficStop>& t) {
    t.field("stopcarButton", &TrafficStop::stopcarButton)
        .field("stopcarbuttonimage", &TrafficStop::stopcarbuttonimage)
        .field("parkingpath", &TrafficStop::parkingpath)
        .field("car", &TrafficStop::car)
        .staticField("TrafficCar", &TrafficStop::TrafficCar)
        .op("StopCarClicked", &TrafficStop::StopCarClicked)
        .op("WheelRotationFalse", &TrafficStop::WheelRotationFalse)
        .op("WheelRotationTrue", &TrafficStop::WheelRotationTrue);
}

}  // namespace game
