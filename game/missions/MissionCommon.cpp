/*
 * Reads the stored bus number and drives the vehicle camera and bus bodies for the mission
 * scripts. A missing camera, bus or body makes the call do nothing.
 */
#include "game/missions/MissionCommon.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/level/LevelServices.hpp"

namespace game::missions {

int selectedBus(engine::World& w) { return game::readPref(w, keys::SelectedBus); }

// Shared by the range reports so that they word the number alike.
std::string describeBusNumber(int n) { return "SelectedBus " + std::to_string(n); }

engine::FollowCamera* vehicleCamera(engine::World& w) {
    return w.findObjectOfType<engine::FollowCamera>(true);
}

void followWith(engine::World& w, engine::GameObject* target, bool followVelocity) {
    auto* cam = vehicleCamera(w);
    if (!cam) return;
    // Null means "leave the target alone", which lets a caller change only the trailing.
    if (target) cam->setTarget(target);
    cam->followVelocity = followVelocity;
}

void setBusKinematic(engine::GameObject* bus, bool kinematic) {
    if (!bus) return;
    if (auto* rb = bus->getComponent<engine::Rigidbody>()) rb->setKinematic(kinematic);
}

void dataProblem(const engine::Component& who, std::string_view what) {
    engine::Log::write("[engine] " + who.type().name + " on \"" + who.gameObject().path() +
                       "\": " + std::string(what));
}

}  // namespace game::missions
