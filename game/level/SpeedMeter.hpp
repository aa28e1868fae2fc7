#pragma once
// The on-screen speed dial: reads the bus's signed forward speed from "BusSpeed" (m/s) every
// frame and shows it in dial units (3 per m/s) with a needle at -0.8 degrees per unit.
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class SpeedMeter : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "SpeedMeter";
    float BusSpeed = 0;     ///< dial units, never negative
    float maxSpeed = 100;   ///< dial units that turn the needle by half of maxAngle
    float maxAngle = -160;  ///< degrees
    float finalAngle = 0;   ///< degrees, not limited
    engine::Ref<engine::Text> busSpeedText;
    engine::Ref<engine::GameObject> needle;

    void update() override;
    static void Reflect(engine::TypeBuilder<SpeedMeter>& t);
};

}  // namespace game
