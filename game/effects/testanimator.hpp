#pragma once
// A tuning aid: plays the animation controller on the same object at 0.15 of its normal speed.
#include "engine/core/behaviour.hpp"

namespace game {

class testanimator : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "testanimator";
    static constexpr float kSpeed = 0.15f;
    void start() override;
    static void Reflect(engine::TypeBuilder<testanimator>&) {}
};

}  // namespace game
