#pragma once
// The game's bus set-up on the vehicle manager's object: at level start it fills the manager's
// list from the bus container "Cars" (child n is bus n + 1), switches every bus off and switches
// on the one chosen in the garage ("SelectedBus"), pointing the follow camera and the input
// adapter at it. Every physics step it publishes that bus's signed forward speed (m/s) under
// "BusSpeed" for the speedometer.
#include "engine/core/behaviour.hpp"
#include "engine/physics/vehicle_manager.hpp"

namespace game {

class BusSetup : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BusSetup";
    /// Empty: the VehicleManager on the same object.
    engine::Ref<engine::VehicleManager> manager;

    void awake() override;
    void start() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<BusSetup>& t);
};

}  // namespace game
