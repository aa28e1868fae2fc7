/*
 * Turns a barrier that a bus hits into a falling physics body.
 */
#include "game/missions/BreakBarriersScript.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

void BreakBarriersScript::onCollisionEnter(engine::Component& other) {
    if (!missions::tagged(other, "barrier")) return;
    engine::GameObject& barrier = other.gameObject();
    auto* body = barrier.getComponent<engine::Rigidbody>();
    // Physics has to own the body before the force below can move it.
    if (body) body->setKinematic(false);
    // 330 degrees is the same tilt as -30; local y and z become 0.
    barrier.transform().setLocalEulerAngles({kTiltDegrees, 0, 0});
    if (body) body->AddForce(transform().forward() * kNudge, engine::ForceMode::Force);
    barrier.setTag("Untagged");
    engine::Log::write("breeeeaaaaaak");
}

}  // namespace game
