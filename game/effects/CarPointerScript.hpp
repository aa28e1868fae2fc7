#pragma once
// The pointer over the bus chosen in the garage: child "SelectedBus" - 1 of the bus container
// "Cars". It follows the bus's x and z at its own height and turns with the bus's heading.
#include "engine/core/behaviour.hpp"

namespace game {

class CarPointerScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "CarPointerScript";
    engine::Ref<engine::GameObject> CarsParent;   // found at start
    engine::Ref<engine::GameObject> SelectedCar;  // found at start

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<CarPointerScript>& t);
};

}  // namespace game
