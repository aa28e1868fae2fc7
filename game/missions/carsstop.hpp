#pragma once
// A car holder: a trigger volume at a junction or crossing that holds every traffic car
// ("trafficstop") that enters it until the car leaves it again. The wheel calls reach every
// traffic stop in the scene, not only the car that entered.
#include "engine/core/behaviour.hpp"

namespace game {

class carsstop : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "carsstop";
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<carsstop>&) {}
};

}  // namespace game
