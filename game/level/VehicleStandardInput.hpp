#pragma once
// The input adapter between the on-screen driving controls and the current bus: pedals send
// +1/-1/0 through SetRaceInput, the steering buttons and wheel send -1..1 through SetSteerInput,
// and every physics step the values become the bus's steer, throttle, brake and handbrake.
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/DrivingInput.hpp"

namespace game {

class VehicleStandardInput : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "VehicleStandardInput";
    engine::Ref<engine::VehicleController> target;
    bool continuousForwardAndReverse = true;
    std::string steerAxis = "Horizontal";
    std::string throttleAndBrakeAxis = "Vertical";
    int resetVehicleKey = 13;  ///< Return
    float MyRaceInput = 0;     ///< +1 forward, -1 reverse/brake, 0 released
    float MySteerInput = 0;    ///< -1 left .. 1 right
    float myhandbrakeinput = 0;
    bool m_doReset = false;

    /// Stores the pedal value and lights the rear flare while it is negative.
    void SetRaceInput(float value);
    void SetSteerInput(float value);
    /// The reset happens on the next physics step.
    void ResetCar();

    void start() override;
    void onEnable() override;
    void update() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<VehicleStandardInput>& t);

  private:
    /// The frame's gated keyboard and pad values, fed into the same values as the on-screen ones.
    void applyDrivingInput(const DrivingInput& in);
    void escapeKey();
    DrivingInput desktop_;                     // what the keys and pad held last frame
    engine::Ref<engine::Button> nitroButton_;  // held down by the N key
    // Button bindings carry whole numbers: -1, 0 or +1.
    void SetRaceInputButton(int value) { SetRaceInput(float(value)); }
    void SetSteerInputButton(int value) { SetSteerInput(float(value)); }
};

}  // namespace game
