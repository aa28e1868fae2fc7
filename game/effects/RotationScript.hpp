#pragma once
// A constant spinner for props and pickups: about the world x, y and z axes at once, at
// `speed` x `RotateFactor` degrees per second of game time on each axis.
#include "engine/core/behaviour.hpp"

namespace game {

class RotationScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "RotationScript";
    float speed = 50;
    engine::Vec3 RotateFactor{0, 0, 0};

    void update() override;
    static void Reflect(engine::TypeBuilder<RotationScript>& t);
};

}  // namespace game
