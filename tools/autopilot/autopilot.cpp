#include "tools/autopilot/autopilot.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/SteeringWheel.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/ParkingPositionScript.hpp"
#include "game/missions/Pedestrian.hpp"

namespace tools {

namespace {

constexpr float kWheelbase = 6.f;       // m, front to rear axle of the city bus
constexpr float kMaxSteerAngle = 0.6f;  // rad at full input
constexpr float kStopTolerance = 0.8f;  // m from the bay's centre counts as there
// A person on the road: the bus's front (at most half the longest bus ahead of its middle) stands
// this far short of anyone within its half width and a margin of the lane it is about to drive.
constexpr float kBusFront = 6.5f, kBusHalfWidth = 1.25f;  // m
constexpr float kPersonMargin = 1.f, kPersonGap = 2.5f;   // m
constexpr float kPersonDeceleration = 4.f;                // m/s^2, a firm stop for a person

engine::Vec3 flat(engine::Vec3 v) { return {v.x, 0, v.z}; }

}  // namespace

// Dropping controller_ makes the next onInput() run refresh() in full, which also rebuilds the
// route and sets progress_ back to 0.
std::string Autopilot::start() {
    running_ = true;
    result_.clear();
    started_ = false;
    controller_.reset();
    return {};
}

void Autopilot::stop() { running_ = false; }

bool Autopilot::visible(const engine::Ref<engine::GameObject>& g) const {
    auto* o = g.get();
    return o && o->activeInHierarchy();
}

engine::Button* Autopilot::usableButton(std::string_view op) const {
    for (auto& r : buttons_)
        if (auto* b = r.get(); b && b->usable() && b->bindsTo(op, nullptr)) return b;
    return nullptr;
}

bool Autopilot::refresh(engine::World& w) {
    if (controller_) return true;
    auto* c = w.findObjectOfType<game::GameplayScript>(true);
    if (!c) return false;
    controller_ = engine::refTo(c);
    buttons_.clear();
    for (auto* b : w.findObjectsOfType<engine::Button>(true)) buttons_.push_back(engine::refTo(b));
    route_.clear();
    routeS_.clear();
    if (auto* r = w.activeScene().find("Route"))
        for (auto& p : r->children()) {
            engine::Vec3 at = flat(p->transform().position());
            // Distance from the route's start: points at (0,0,0), (0,0,30) and (40,0,30) give 0,
            // 30 and 70. This comes before the push to route_, whose back() must still be the
            // previous point.
            routeS_.push_back(route_.empty() ? 0.f : routeS_.back() + glm::length(at - route_.back()));
            route_.push_back(at);
        }
    manager_ = engine::refTo<engine::Component>(w.findObjectOfType<engine::VehicleManager>(true));
    input_ = engine::refTo<engine::Component>(w.findObjectOfType<game::VehicleStandardInput>(true));
    wheel_ = engine::refTo<engine::Component>(w.findObjectOfType<game::SteeringWheel>(true));
    stops_.clear();
    finals_.clear();
    for (auto* b : w.findObjectsOfType<game::ParkingPositionScript>(true)) stops_.push_back(engine::refTo(b));
    for (auto* b : w.findObjectsOfType<game::FinalPositionScript>(true)) finals_.push_back(engine::refTo(b));
    stunts_.refresh(w);
    missions.refresh(w, buttons_);
    progress_ = 0;
    started_ = false;
    sceneFrame_ = w.time().frameCount;
    return true;
}

void Autopilot::auditHud(engine::World& w) {
    if (!hudProblem_.empty()) return;  // the first problem is the one to read
    auto* controller = controller_.get();
    auto shown = [](engine::GameObject* g) {
        auto* label = g ? g->getComponent<engine::Text>() : nullptr;
        return label && g->activeInHierarchy() && label->enabled() && !label->text.empty();
    };
    bool dialogOpen = false;
    for (auto& d : controller->Dialogs)
        if (auto* g = d.get(); g && g->activeInHierarchy()) dialogOpen = true;
    bool filling = false;  // a bay holds the bus and its gauge is filling
    for (auto& b : stops_)
        if (auto* bay = b.get(); bay && bay->isInParkingPosition && !bay->isReadyTostartParking)
            filling = true;
    for (auto& b : finals_)
        if (auto* bay = b.get(); bay && bay->isInParkingPosition && !bay->isReadyTostartParking)
            filling = true;
    const double t = w.time().time;
    for (auto& c : controller->Captions) {
        auto* g = c.get();
        if (!shown(g)) continue;
        const std::string& text = g->getComponent<engine::Text>()->text;
        if (dialogOpen)
            hudProblem_ = "caption \"" + text + "\" beside an open dialog at " + std::to_string(t) + " s";
        else if (g->name == "Caption" && !filling)
            hudProblem_ = "caption \"" + text + "\" with no bay filling at " + std::to_string(t) + " s";
    }
}

void Autopilot::onInput(engine::World& w) {
    if (!running_) return;
    if (!refresh(w)) return;
    auditHud(w);
    if (!result_.empty()) return;
    auto* controller = controller_.get();
    auto& time = w.time();

    // Results first: the level is over once a result dialog shows.
    if (visible(controller->GameCompleteDialog) || visible(controller->GameFailDialog)) {
        result_ = visible(controller->GameCompleteDialog) ? "complete" : "fail";
        endTime_ = time.time;
        drive(w, 0, 0);
        return;
    }
    if (w.time().frameCount < sceneFrame_ + kReactionFrames) return;
    // Answer dialogs as a player would.
    auto* ok = usableButton("ObjectiveDialogScript.OkButtonClicked");
    if (!ok) ok = usableButton("ObjectiveFreeMode.OkButtonClicked");  // the free-roaming scene's dialog
    if (ok) {
        ok->click();
        startTime_ = time.time;
        started_ = true;
        return;
    }
    if (auto* resume = usableButton("PauseMenuScript.ResumeButtonClicked")) {
        resume->click();
        return;
    }
    if (auto* door = usableButton("ParkingPositionScript.DoorOpenButtonClicked")) {
        door->click();
        return;
    }
    if (!started_ || route_.size() < 2) return;

    // The bus the player drives.
    auto* manager = static_cast<engine::VehicleManager*>(manager_.get());
    auto* vehicle = manager ? manager->currentVehicle() : nullptr;
    if (!vehicle || !vehicle->isActiveAndEnabled()) return;
    switch (missions.act(w, vehicle->speed())) {
        case MissionSkills::Act::Handled:
            drive(w, 0, 0);
            return;
        case MissionSkills::Act::Brake:
            drive(w, 0, vehicle->speed() > 0.3f ? -1.f : 0.f);
            return;
        case MissionSkills::Act::None:
            break;
    }
    auto* rb = vehicle->getComponent<engine::Rigidbody>();
    if (rb && rb->isKinematic) {  // parked at a bay: hands off
        drive(w, 0, 0);
        return;
    }
    engine::Transform& bus = vehicle->transform();
    const engine::Vec3 pos = flat(bus.position());
    const float speed = vehicle->speed();

    // Where along the route the bus is: the nearest point on the segments near the last estimate.
    float best = 1e9f, bestS = progress_;
    for (size_t i = 0; i + 1 < route_.size(); ++i) {
        engine::Vec3 a = route_[i], b = route_[i + 1];
        float len = routeS_[i + 1] - routeS_[i];
        float t = std::clamp(glm::dot(pos - a, b - a) / (len * len), 0.f, 1.f);
        float s = routeS_[i] + t * len;
        if (s < progress_ - 20 || s > progress_ + 40) continue;
        float d = glm::length(pos - (a + (b - a) * t));
        if (d < best) best = d, bestS = s;
    }
    progress_ = std::max(progress_, bestS);
    auto pointAt = [&](float s) {
        s = std::clamp(s, 0.f, routeS_.back());
        size_t i = 0;
        while (i + 2 < route_.size() && routeS_[i + 1] < s) ++i;
        float len = routeS_[i + 1] - routeS_[i];
        return route_[i] + (route_[i + 1] - route_[i]) * ((s - routeS_[i]) / len);
    };
    auto along = [&](engine::Vec3 p) {  // distance along the route of the nearest route point
        float bs = 0, bd = 1e9f;
        for (size_t i = 0; i + 1 < route_.size(); ++i) {
            engine::Vec3 a = route_[i], b = route_[i + 1];
            float len = routeS_[i + 1] - routeS_[i];
            float t = std::clamp(glm::dot(p - a, b - a) / (len * len), 0.f, 1.f);
            float d = glm::length(p - (a + (b - a) * t));
            if (d < bd) bd = d, bs = routeS_[i] + t * len;
        }
        return bs;
    };

    // The next stop: the bay that is switched on and not yet used.
    float stopS = routeS_.back();
    for (auto& r : stops_)
        if (auto* bay = r.get(); bay && bay->isActiveAndEnabled() && !bay->isReadyTostartParking)
            stopS = std::min(stopS, along(flat(bay->transform().position())));
    for (auto& r : finals_)
        if (auto* bay = r.get(); bay && bay->isActiveAndEnabled() && !bay->isReadyTostartParking)
            stopS = std::min(stopS, along(flat(bay->transform().position())));
    stopS = std::min(stopS, missions.stopAlong(along));
    const float toStop = stopS - progress_;

    // Speed: cruise, slow for corners ahead, brake to stand at the bay's centre. On a wet road a
    // driver takes the corners slower and brakes earlier, as the tyres hold less.
    const float grip = std::min(1.f, engine::PhysicsSystem::of(w).physics().roadGrip());
    const float cornerSpeed = this->cornerSpeed * std::sqrt(std::max(grip, 0.5f));
    const float comfortableDeceleration = this->comfortableDeceleration * std::max(grip, 0.6f);
    float target = cruiseSpeed;
    for (size_t i = 1; i + 1 < route_.size(); ++i) {
        float d = routeS_[i] - progress_;
        if (d < -8 || d > 80) continue;
        float allowed =
            std::sqrt(cornerSpeed * cornerSpeed + 2 * comfortableDeceleration * std::max(0.f, d - 4));
        target = std::min(target, allowed);
    }
    if (toStop < kStopTolerance)
        target = 0;
    else
        target = std::min(target,
                          std::sqrt(2 * comfortableDeceleration * (toStop - kStopTolerance * 0.5f)) + 0.3f);
    // Anyone in the lane ahead, as far as the bus needs to stop and a bus length more: brake to
    // stand short of them and wait until they have stepped out of the way.
    {
        const float personDeceleration = kPersonDeceleration * std::max(grip, 0.6f);
        const float reach = kBusFront + kPersonGap + speed * speed / (2 * personDeceleration) + 12.f;
        float nearest = 1e9f;  // m along the lane from the bus's middle
        for (const game::Pedestrian* person : game::Pedestrian::live()) {
            const engine::Vec3 at = flat(person->transform().position());
            if (glm::length(at - pos) > reach + kBusFront) continue;
            for (float ahead = 0; ahead <= reach && ahead < nearest; ahead += 0.5f)
                if (glm::length(at - pointAt(progress_ + ahead)) < kBusHalfWidth + kPersonMargin) {
                    nearest = ahead;
                    break;
                }
        }
        if (nearest < 1e9f) {
            const float room = nearest - kBusFront - kPersonGap;
            target = room <= 0 ? 0.f : std::min(target, std::sqrt(2 * personDeceleration * room));
        }
    }
    if (stunts_.active()) {  // stunt courses: ramps at full speed with nitro, resets from the HUD
        float nextCorner = 1e9f;
        for (size_t i = 1; i + 1 < route_.size(); ++i)
            if (routeS_[i] > progress_) nextCorner = std::min(nextCorner, routeS_[i] - progress_);
        auto advice = stunts_.advise(w, *vehicle, progress_, target, nextCorner, along);
        if (advice.fullThrottle) target = advice.targetSpeed;
        holdNitro(advice.nitro);
        if (advice.reset)
            if (auto* reset = usableButton("VehicleStandardInput.ResetCar")) reset->click();
    }
    float race = std::clamp(0.6f * (target - speed), -1.f, 1.f);
    if (target == 0) race = speed > 0.15f ? -1.f : 0.f;
    if (race < 0 && speed < 0.3f) race = 0;  // the brake pedal would reverse a standing bus

    // Steering: pure pursuit of a point ahead on the lane.
    float look = std::clamp(5.f + 0.7f * std::fabs(speed), 7.f, 15.f);
    engine::Vec3 aim = pointAt(progress_ + look);
    engine::Vec3 local = bus.inverseTransformPoint({aim.x, bus.position().y, aim.z});
    float dist2 = std::max(1.f, local.x * local.x + local.z * local.z);
    float curvature = 2 * local.x / dist2;
    float steer = std::clamp(std::atan(curvature * kWheelbase) / kMaxSteerAngle, -1.f, 1.f);
    drive(w, steer, race);
}

// Sends a press or release only when the button's state has to change, so it can be called on
// every pass. Release does not ask for usable(), so a button disabled while held is still let go.
void Autopilot::holdNitro(bool on) {
    for (auto& r : buttons_) {
        auto* b = r.get();
        if (!b || !b->bindsTo("GameplayScript.NitroButtonClickedDown", nullptr)) continue;
        if (on && b->usable() && !b->pressed()) b->pointerDown();
        if (!on && b->pressed()) b->pointerUp();
    }
}

void Autopilot::drive(engine::World& w, float steer, float race) {
    (void)w;
    auto* input = static_cast<game::VehicleStandardInput*>(input_.get());
    if (!input) return;
    input->SetRaceInput(race);
    // With the wheel on screen the wheel owns the steer value: turn it with a finger.
    auto* wheel = static_cast<game::SteeringWheel*>(wheel_.get());
    if (wheel && wheel->isActiveAndEnabled())
        steerWithWheel(*wheel, steer);
    else
        input->SetSteerInput(steer);
}

void Autopilot::steerWithWheel(game::SteeringWheel& wheel, float steer) {
    // The finger stays on the wheel's right half, 100 canvas units out, so each degree it moves
    // clockwise turns the wheel a degree right.
    auto at = [&](float deg) {
        float r = glm::radians(deg);
        return engine::Vec2{wheel.centerPoint.x + 100 * std::sin(r), wheel.centerPoint.y - 100 * std::cos(r)};
    };
    if (!wheel.wheelBeingHeld) {
        wheelTouch_ = 90;
        wheel.PressEvent(at(wheelTouch_));
    }
    // How far the wheel still has to turn: steer 0.5 with a maximum of 200 wants 100, so a wheel
    // at 40 gives 60.
    float delta = std::clamp(steer * wheel.maximumSteeringAngle - wheel.wheelAngle, -75.f, 75.f);
    // The finger must stay between 10 and 170 degrees. From 150, a further 40 would reach 190, so
    // it lets go, grips again at 90 and drags to 130. The limit of 75 on delta means a fresh grip
    // lands within 15 to 165.
    if (wheelTouch_ + delta < 10 || wheelTouch_ + delta > 170) {
        wheel.ReleaseEvent(at(wheelTouch_));
        wheelTouch_ = 90;
        wheel.PressEvent(at(wheelTouch_));
    }
    wheelTouch_ += delta;
    wheel.DragEvent(at(wheelTouch_));
}

}  // namespace tools
