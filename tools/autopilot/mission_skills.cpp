#include "tools/autopilot/mission_skills.hpp"

#include <cmath>
#include <glm/geometric.hpp>

#include "engine/navigation/virtual_joystick.hpp"
#include "engine/physics/box_collider.hpp"
#include "game/missions/ChallanPositionScript.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/HotelParkingScript.hpp"
#include "game/missions/Hotelfinallparking.hpp"
#include "game/missions/MissionCommon.hpp"
#include "game/missions/ParkingboyScript.hpp"
#include "game/missions/TrafficStop.hpp"

namespace tools {

namespace {

template <class T>
engine::Ref<T> refOf(T* c) {
    if (!c) return {};
    return engine::Ref<T>(std::static_pointer_cast<T>(c->shared_from_this()));
}

bool shown(const engine::Ref<engine::GameObject>& g) { return g && g->activeInHierarchy(); }

bool colliderOn(const engine::Component* c) {
    auto* box = c ? c->getComponent<engine::BoxCollider>() : nullptr;
    return box && box->enabled();
}

constexpr float kArrived = 0.6f;  // m from a walking target counts as there
constexpr float kCarGap =
    9.5f;  // m from the car's centre to the bus's: its front a metre or two off the bumper

}  // namespace

void MissionSkills::refresh(engine::World& w, const std::vector<engine::Ref<engine::Button>>& buttons) {
    buttons_ = buttons;
    stops_.clear();
    for (auto* s : w.findObjectsOfType<game::TrafficStop>(true)) stops_.push_back(refOf(s));
    exit_ = refOf(w.findObjectOfType<game::ExitCarScript>(true));
    fine_ = refOf(w.findObjectOfType<game::ChallanPositionScript>(true));
    dropOff_ = refOf(w.findObjectOfType<game::HotelParkingScript>(true));
    valet_ = refOf(w.findObjectOfType<game::ParkingboyScript>(true));
    finalBay_ = refOf(w.findObjectOfType<game::Hotelfinallparking>(true));
    firstWalker_ = exit_ ? exit_->player : engine::Ref<engine::GameObject>();
    stickHeld_ = false;
}

engine::Button* MissionSkills::usable(const std::string& op) const {
    for (auto& r : buttons_)
        if (auto* b = r.get(); b && b->usable() && b->bindsTo(op, nullptr)) return b;
    return nullptr;
}

bool MissionSkills::click(const std::string& op) {
    auto* b = usable(op);
    if (b) b->click();
    return b != nullptr;
}

bool MissionSkills::pressWhenSeen(engine::World& w, const std::string& op) {
    const long now = w.time().frameCount;
    if (seenOp_ != op) {
        seenOp_ = op;
        seenSince_ = now;
    }
    if (now - seenSince_ < kReactionFrames) return false;
    seenOp_.clear();
    return click(op);
}

engine::GameObject* MissionSkills::walkTarget() const {
    auto* exit = exit_.get();
    if (!exit) return nullptr;
    // The fine spot, until the fine has been handed out.
    if (auto* fine = fine_.get(); fine && shown(fine->parkingpath) && !shown(fine->challandialouge))
        return &fine->gameObject();
    // The valet, once the hotel dialog has switched the meeting on.
    if (auto* valet = valet_.get(); valet && colliderOn(valet) && !shown(valet->parkingboydialouge))
        return &valet->gameObject();
    // As the valet: back to the driven bus's door.
    if (exit->player && exit->player.get() != firstWalker_.get()) {
        int n = game::missions::selectedBus(const_cast<engine::World&>(exit->world()));
        if (n >= 1 && n <= int(exit->playerPos.size())) return exit->playerPos[size_t(n - 1)].get();
    }
    return nullptr;
}

MissionSkills::Act MissionSkills::act(engine::World& w, float busSpeed) {
    auto* exit = exit_.get();
    if (!exit) return Act::None;
    // Dialogs first, thumb off the stick; each is read for a moment before it is answered.
    const std::string dance =
        danceYes ? "ExitCarScript.DanceDialogYesButtonClicked" : "ExitCarScript.DanceDialogNoButtonClicked";
    for (const std::string& op : {std::string("ExitCarScript.OkButtonclicked"),
                                  std::string("HotelParkingScript.OKhotelparkingobjectivedialougeclicked"),
                                  std::string("ParkingboyScript.parkingboyokbuttonclicked"), dance})
        if (usable(op)) {
            walkTowards(w, nullptr);
            pressWhenSeen(w, op);
            return Act::Handled;
        }
    // The car ahead has halted for the bus: stand, then pull it over.
    if (usable("TrafficStop.StopCarClicked")) {
        if (std::fabs(busSpeed) > 0.3f) return Act::Brake;
        return pressWhenSeen(w, "TrafficStop.StopCarClicked") ? Act::Handled : Act::Brake;
    }
    const bool onFoot = shown(exit->player);
    engine::GameObject* target = walkTarget();
    if (!onFoot) {
        // Parked at the hotel door with the valet waiting: get out.
        if (target && valet_ && target == &valet_->gameObject() && click("ExitCarScript.ExitCarClicked"))
            return Act::Handled;
        return Act::None;
    }
    if (!target) {
        walkTowards(w, nullptr);
        // Nowhere left to walk: as the valet that means beside the bus, so get in.
        if (exit->player.get() != firstWalker_.get()) click("PlayerSitInCar.EnterButtonClicked");
        return Act::Handled;
    }
    engine::Vec3 at = target->transform().position();
    walkTowards(w, &at);
    // As the valet, the enter button shows once the bus is in reach.
    if (exit->player.get() != firstWalker_.get() && !(valet_ && colliderOn(valet_.get())) &&
        usable("PlayerSitInCar.EnterButtonClicked")) {
        walkTowards(w, nullptr);
        click("PlayerSitInCar.EnterButtonClicked");
    }
    return Act::Handled;
}

void MissionSkills::walkTowards(engine::World& w, const engine::Vec3* target) {
    auto* exit = exit_.get();
    engine::GameObject* stickObject = exit ? exit->joystick.get() : nullptr;
    auto* stick = stickObject ? stickObject->getComponent<engine::VirtualJoystick>() : nullptr;
    engine::GameObject* walker = exit ? exit->player.get() : nullptr;
    if (!stick || !stick->isActiveAndEnabled() || !walker) {
        stickHeld_ = false;
        return;
    }
    engine::Vec2 topLeft, size;
    stick->area(topLeft, size);
    const engine::Vec2 centre = topLeft + size * 0.5f;
    engine::Vec3 d{0};
    if (target) {
        d = *target - walker->transform().position();
        d.y = 0;
    }
    if (!target || glm::length(d) < kArrived) {
        if (stickHeld_) w.input().queuePointer({engine::PointerEvent::Phase::Up, kFinger, centre});
        stickHeld_ = false;
        return;
    }
    if (!stickHeld_) {
        w.input().queuePointer({engine::PointerEvent::Phase::Down, kFinger, centre});
        stickHeld_ = true;
    }
    // The walker goes where the stick points as seen from the camera.
    engine::Vec3 fwd{0, 0, 1};
    if (auto* cam = game::missions::vehicleCamera(w)) fwd = cam->transform().forward();
    fwd.y = 0;
    fwd = glm::length(fwd) > 1e-4f ? glm::normalize(fwd) : engine::Vec3(0, 0, 1);
    const engine::Vec3 right{fwd.z, 0, -fwd.x};
    const engine::Vec3 dir = glm::normalize(d);
    // Slows down over the last metre so it does not walk past.
    const float reach = std::min(1.f, glm::length(d));
    engine::Vec2 deflect{glm::dot(dir, right) * reach, glm::dot(dir, fwd) * reach};
    const float r = stick->radius;
    w.input().queuePointer(
        {engine::PointerEvent::Phase::Drag, kFinger, {centre.x + deflect.x * r, centre.y - deflect.y * r}});
}

float MissionSkills::stopAlong(const std::function<float(engine::Vec3)>& along) const {
    float s = std::numeric_limits<float>::infinity();
    // Behind the stoppable car that has not been pulled over yet.
    for (auto& r : stops_) {
        auto* stop = r.get();
        if (!stop || !stop->isActiveAndEnabled()) continue;
        auto* holder = stop->gameObject().find("parking pathParent");
        auto* pullOver = holder ? holder->child(0) : nullptr;
        if (pullOver && pullOver->activeSelf()) continue;
        s = std::min(s, along(stop->transform().position()) - kCarGap);
    }
    // The hotel door until the valet has the keys, then the final bay.
    auto* drop = dropOff_.get();
    if (drop && colliderOn(drop))
        s = std::min(s, along(drop->transform().position()));
    else if (auto* fin = finalBay_.get())
        s = std::min(s, along(fin->transform().position()));
    return s;
}

}  // namespace tools
