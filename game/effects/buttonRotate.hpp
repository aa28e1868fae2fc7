#pragma once
// Spins an on-screen icon about its own z axis at 1000 degrees per second of game time.
#include "engine/core/behaviour.hpp"

namespace game {

class buttonRotate : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "buttonRotate";
    static constexpr float kDegreesPerSecond = 1000;
    void update() override;
    static void Reflect(engine::TypeBuilder<buttonRotate>&) {}
};

}  // namespace game
