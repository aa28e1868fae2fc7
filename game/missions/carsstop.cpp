/*
 * Pauses the path follower of a car whose collider enters and resumes it on exit, switching wheels
 * through the TrafficStop objects it finds in the world.
 */
#include "game/missions/carsstop.hpp"

#include "engine/core/log.hpp"
#include "engine/navigation/path_follower.hpp"
#include "game/missions/MissionCommon.hpp"
#include "game/missions/TrafficStop.hpp"

namespace game {

using namespace game::missions;

namespace {
// The follower of the car whose collider touched the volume (the collider may sit on a child).
engine::PathFollower* followerFor(engine::Component& collider) {
    // Starts at the collider's own object and climbs, so the nearest follower wins.
    for (engine::GameObject* g = &collider.gameObject(); g; g = g->parent())
        if (auto* f = g->getComponent<engine::PathFollower>()) return f;
    return nullptr;
}
}  // namespace

void carsstop::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "trafficstop")) return;
    engine::Log::write("cars stop");
    if (auto* f = followerFor(other)) {
        f->isWaiting = true;
        f->PauseMovement();
    }
    engine::Log::write("traffic stop");
    // Runs even when no follower was found. Each stop acts on its own `car`, and one whose `car`
    // is unset reports a data problem and changes no wheels.
    for (auto* s : world().findObjectsOfType<TrafficStop>()) s->WheelRotationFalse();
}

void carsstop::onTriggerExit(engine::Component& other) {
    if (!tagged(other, "trafficstop")) return;
    if (auto* f = followerFor(other)) {
        f->isWaiting = false;
        f->ResumeMovement();
    }
    for (auto* s : world().findObjectsOfType<TrafficStop>()) s->WheelRotationTrue();
}

}  // namespace game
