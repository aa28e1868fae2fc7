#pragma once
// The input adapter between the on-screen driving controls and the current bus: pedals send
// +1/-1/0 through SetRaceInput, the steering buttons and wheel send -1..1 through SetSteerInput,
// and every physics step the values become the bus's steer, throttle, brake and handbrake.
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/DrivingInput.hpp"
#include "game/level/RouteRecovery.hpp"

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

    // Steering from keys and pad buttons, which are only ever fully on or off: the steer value
    // eases towards the held direction, quickly at walking pace and slower at speed, so a tap is a
    // small correction and a held key a full turn; released, it eases back to the centre.
    float keySteerRateSlow = 4.f;    ///< steer units per second at a standstill
    float keySteerRateFast = 1.6f;   ///< steer units per second at keySteerFastSpeed and above
    float keySteerFastSpeed = 15.f;  ///< m/s
    float keySteerReturnRate = 6.f;  ///< steer units per second back towards the centre

    /// Stores the pedal value and lights the rear flare while it is negative.
    void SetRaceInput(float value);
    void SetSteerInput(float value);
    /// The reset happens on the next physics step.
    void ResetCar();
    /// Puts the bus back on the road at the last route point it passed, facing along the route,
    /// at rest, on the next physics step. Only while the level is being driven, the bus is the
    /// player's to drive and the game is not paused; the clock and the missions go on untouched.
    void ResetToRoute();
    /// The R key and the pad's Back button: on a stunt course it presses the HUD's reset button
    /// (ResetCar) when that is on screen, as before; any other level goes back to the route.
    void ResetRequested();
    const RouteRecovery& recovery() const { return recovery_; }

    void start() override;
    void onEnable() override;
    void update() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<VehicleStandardInput>& t);

  private:
    /// The frame's gated keyboard and pad values, fed into the same values as the on-screen ones.
    void applyDrivingInput(const DrivingInput& in);
    void escapeKey();
    DrivingInput desktop_;    // what the keys and pad held last frame
    float desktopSteer_ = 0;  // the steer value the keys and pad wrote last frame (eased)
    float keySteer_ = 0;      // the eased steer value of the keys
    float easeKeySteer(float held);
    RouteRecovery recovery_;
    bool doRouteReset_ = false;
    bool stuntCourse_ = false;
    engine::Ref<engine::Button> nitroButton_;  // held down by the N key
    // Button bindings carry whole numbers: -1, 0 or +1.
    void SetRaceInputButton(int value) { SetRaceInput(float(value)); }
    void SetSteerInputButton(int value) { SetSteerInput(float(value)); }
};

}  // namespace game
