#pragma once
// Spins a traffic car's four wheels about their own x axis while enabled; traffic stops disable
// it to make a halted car's wheels stand still.
#include "engine/core/behaviour.hpp"

namespace game {

class wheelrotation : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "wheelrotation";
    /// Degrees per second of scaled time.
    static constexpr float kDegreesPerSecond = 1000;
    engine::Ref<engine::GameObject> wheelFR;
    engine::Ref<engine::GameObject> wheelFL;
    engine::Ref<engine::GameObject> wheelRR;
    engine::Ref<engine::GameObject> wheelRL;

    void update() override;
    static void Reflect(engine::TypeBuilder<wheelrotation>& t);
};

}  // namespace game
