#pragma once
// The nitro flame: four pictures played on an on-screen image, 0.03 s each, after the image has
// been hidden for 0.03 s; a cycle is 0.15 s. Runs from start until the object is switched off.
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class FlameAnimation : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "FlameAnimation";
    /// Sprite names of the four pictures, in playing order.
    std::string flame1, flame2, flame3, flame4;
    engine::Ref<engine::Image> Flame;
    float time = 0.03f;  // seconds per picture; set when the object starts

    void start() override;
    static void Reflect(engine::TypeBuilder<FlameAnimation>& t);

  private:
    engine::Co Play();
};

}  // namespace game
