#pragma once
// On each bus: a barrier ("barrier") the bus runs into tips over, falls under physics, gets a
// token nudge along the bus's heading and is retagged so it reacts only once.
#include "engine/core/behaviour.hpp"

namespace game {

class BreakBarriersScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BreakBarriersScript";
    /// Degrees about the barrier's local x axis once knocked.
    static constexpr float kTiltDegrees = 330;
    /// Newtons per unit of the bus's forward direction: a token nudge, not a shove.
    static constexpr float kNudge = 0.0001f;

    void onCollisionEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<BreakBarriersScript>&) {}
};

}  // namespace game
