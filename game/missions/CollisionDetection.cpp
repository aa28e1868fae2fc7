/*
 * Logs the start of a collision, whatever the other object is.
 */
#include "game/missions/CollisionDetection.hpp"

#include "engine/core/log.hpp"

namespace game {

void CollisionDetection::onCollisionEnter(engine::Component&) { engine::Log::write("Colliding"); }

}  // namespace game
