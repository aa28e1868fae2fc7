/*
 * Enables the listed box colliders after a delay, skipping empty references.
 */
#include "game/missions/EnableTrafficColliders.hpp"

namespace game {

// Invoke takes the method by name, so keep this string the same as the name in Reflect.
void EnableTrafficColliders::start() { Invoke("EnableBoxCollidersOfTrafficCars", kDelaySeconds); }

void EnableTrafficColliders::EnableBoxCollidersOfTrafficCars() {
    for (auto& c : trafficCars)
        if (auto* b = c.get()) b->setEnabled(true);
}

void EnableTrafficColliders::Reflect(engine::TypeBuilder<EnableTrafficColliders>& t) {
    t.field("trafficCars", &EnableTrafficColliders::trafficCars)
        .op("EnableBoxCollidersOfTrafficCars", &EnableTrafficColliders::EnableBoxCollidersOfTrafficCars);
}

}  // namespace game
