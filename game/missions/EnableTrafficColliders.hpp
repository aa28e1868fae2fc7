#pragma once
// The traffic cars' box colliders are off in the level data so that cars placed on their paths
// do not knock into each other or the bus while the level settles; they come on 1 s (scaled)
// after this object starts.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/box_collider.hpp"

namespace game {

class EnableTrafficColliders : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "EnableTrafficColliders";
    static constexpr float kDelaySeconds = 1;
    std::vector<engine::Ref<engine::BoxCollider>> trafficCars;

    void EnableBoxCollidersOfTrafficCars();

    void start() override;
    static void Reflect(engine::TypeBuilder<EnableTrafficColliders>& t);
};

}  // namespace game
