#pragma once
// A tuning aid: while present, normal speed is turned into half speed on the next frame. Other
// time scales (0 while paused) are left alone.
#include "engine/core/behaviour.hpp"

namespace game {

class slowmotiontest : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "slowmotiontest";
    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<slowmotiontest>&) {}
};

}  // namespace game
