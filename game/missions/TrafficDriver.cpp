/*
 * Decides on each physics step whether the car has to stand, and turns a change in that decision
 * into a pause or resume of its PathFollower. decide() tries junction signals first, then other
 * cars, pedestrians and the bus, and the first reason found wins; the last three share the lane
 * test in blockedBy(). Cars find each other through the static list live_, which they join when
 * enabled and leave when disabled or destroyed.
 */
#include "game/missions/TrafficDriver.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/world.hpp"
#include "game/missions/JunctionSignal.hpp"
#include "game/missions/Pedestrian.hpp"

namespace game {

namespace {
constexpr float kBusHalfLength = 6.f;  // m: the buses are 12 m long
constexpr float kPersonHalfWidth = 0.4f;
// The stretch before a stop line where a car halts (m): a few fixed steps at town speed, so no car
// passes it between two steps.
constexpr float kStopZone = 1.2f;

engine::Vec3 flat(engine::Vec3 v) {
    v.y = 0;
    return v;
}
}  // namespace

void TrafficDriver::onEnable() {
    if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

TrafficDriver::~TrafficDriver() { std::erase(live_, this); }

void TrafficDriver::onDisable() {
    std::erase(live_, this);
    hold_ = Hold::None;
}

bool TrafficDriver::blockedBy(const engine::Vec3& at, float reach) const {
    const engine::Vec3 fwd = glm::normalize(flat(transform().forward()));
    const engine::Vec3 rel = flat(at - transform().position());
    const float ahead = glm::dot(rel, fwd);
    // Whatever is level with or behind the car's centre never blocks, so a follower cannot hold up
    // the car in front of it.
    if (ahead <= 0) return false;
    const float across = glm::length(rel - fwd * ahead);
    // Between two cars with the default sizes, centres 6 m apart leave 6 - 2.2 - 2.2 = 1.6 m,
    // under the 2 m gap, so the car holds; at 7 m the 2.6 m left lets it drive.
    return across < laneWidth && ahead - reach - halfLength < gap;
}

TrafficDriver::Hold TrafficDriver::decide() const {
    const engine::Vec3 pos = transform().position();
    const engine::Vec3 fwd = glm::normalize(flat(transform().forward()));
    for (auto* s : JunctionSignal::live()) {
        if (&s->world() != &world()) continue;
        const engine::Vec3 d = flat(s->transform().position() - pos);
        const float along = glm::dot(d, fwd);
        const float line = s->stopLine + halfLength;
        // Once the centre is nearer than `line` the signal is ignored, so a car already past its
        // stop line clears the junction even if the light changes.
        if (along < line || along > line + kStopZone) continue;
        // Heading into this junction on its own street (not passing a side street's end).
        if (glm::length(d - fwd * along) > s->halfWidth) continue;
        if (s->lightFor(fwd) != JunctionSignal::Light::Green) return Hold::Signal;
    }
    for (auto* other : live_) {
        if (other == this || &other->world() != &world() || !other->isActiveAndEnabled()) continue;
        if (blockedBy(other->transform().position(), other->halfLength)) return Hold::Ahead;
    }
    for (auto* p : Pedestrian::live())
        if (&p->world() == &world() && blockedBy(p->transform().position(), kPersonHalfWidth))
            return Hold::Ahead;
    if (auto* bus = world().findWithTag("Player");
        bus && blockedBy(bus->transform().position(), kBusHalfLength))
        return Hold::Ahead;
    return Hold::None;
}

void TrafficDriver::fixedUpdate() {
    auto* f = gameObject().getComponent<engine::PathFollower>();
    if (!f) return;
    const Hold h = decide();
    // Calls go out only when a hold begins or ends; a change from Signal to Ahead keeps the car
    // paused without a second call.
    if (h != Hold::None && hold_ == Hold::None) f->PauseMovement();
    if (h == Hold::None && hold_ != Hold::None && !f->isWaiting) f->ResumeMovement();
    hold_ = h;
}

void TrafficDriver::Reflect(engine::TypeBuilder<TrafficDriver>& t) {
    t.field("halfLength", &TrafficDriver::halfLength)
        .field("gap", &TrafficDriver::gap)
        .field("laneWidth", &TrafficDriver::laneWidth)
        .validate([](const TrafficDriver& d) -> std::string {
            if (!(d.halfLength > 0) || !(d.gap >= 0) || !(d.laneWidth > 0))
                return "halfLength and laneWidth must be positive, gap not negative";
            return {};
        });
}

}  // namespace game
