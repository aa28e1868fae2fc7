/*
 * Adjusts the road's target speed for stunt courses and decides when the bus needs the reset
 * control. The caller's target passes through unchanged unless an enabled ramp volume is near or a
 * jump is under way. refresh has to run for each loaded scene, because advise looks for ramps only
 * among the volumes collected there. advise adds frame time to a timer kept between calls, so a
 * second call in one frame would count that time twice.
 */
#include "tools/autopilot/stunt_skills.hpp"

#include <algorithm>
#include <cmath>

#include "engine/physics/box_collider.hpp"
#include "game/missions/StuntFinalPosition.hpp"
#include "game/missions/StuntJumpScript.hpp"

namespace tools {

void StuntSkills::refresh(engine::World& w) {
    volumes_.clear();
    troubleTime_ = 0;
    for (auto* g : w.findGameObjectsWithTag("stunt")) volumes_.push_back(g->ref());
}

StuntSkills::Advice StuntSkills::advise(engine::World& w, engine::VehicleController& bus, float progress,
                                        float target, float nextCorner,
                                        const std::function<float(engine::Vec3)>& along) {
    Advice a{target};
    // The next ramp that has not fired, if no corner comes first.
    float toRamp = 1e9f;
    for (auto& r : volumes_) {
        auto* g = r.get();
        auto* box = g ? g->getComponent<engine::BoxCollider>() : nullptr;
        if (!box || !box->enabled()) continue;
        float d = along(g->transform().position()) - progress;
        // A ramp up to 2 m behind still counts, so the throttle stays down while the bus crosses
        // it.
        if (d > -2 && d < toRamp) toRamp = d;
    }
    auto* jump = bus.getComponent<game::StuntJumpScript>();
    bool inSlowMotion = w.time().timeScale < 1 && w.time().timeScale > 0;
    bool jumping = (jump && jump->istimescale) || inSlowMotion;
    if ((toRamp < rampLookahead && toRamp < nextCorner) || jumping) {
        a.targetSpeed = rampSpeed;
        a.fullThrottle = true;
        a.nitro = !jumping && toRamp < rampLookahead && bus.speed() < rampSpeed;
    }
    // On its side, upside down or stuck against something: back on its wheels.
    bool onItsSide = bus.transform().up().y < 0.5f;
    // The road's own target is tested, so a bus told to stand still does not count as stuck.
    bool stuck = std::fabs(bus.speed()) < 0.3f && target > 1 && !game::StuntFinalPosition::isOver;
    if ((onItsSide || stuck) && !jumping)
        troubleTime_ += w.time().deltaTime;
    else
        troubleTime_ = 0;
    if (troubleTime_ > resetAfter) {
        a.reset = true;
        // Starting again from zero gives the bus another full resetAfter before the next request.
        troubleTime_ = 0;
    }
    return a;
}

}  // namespace tools
