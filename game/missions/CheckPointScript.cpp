/*
 * Switches off the assigned guide path when a collider tagged "checkpoint" enters; a repeated
 * entry finds it already off and changes nothing.
 */
#include "game/missions/CheckPointScript.hpp"

#include "game/level/LevelServices.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

void CheckPointScript::onTriggerEnter(engine::Component& other) {
    if (missions::tagged(other, "checkpoint")) level::setActive(checkpointpath, false);
}

void CheckPointScript::Reflect(engine::TypeBuilder<CheckPointScript>& t) {
    t.field("checkpointpath", &CheckPointScript::checkpointpath);
}

}  // namespace game
