#pragma once
// Emergency lights: the blue and the red glow double-flash in turn for ever (0.5 s a colour,
// 1 s a full cycle), never both lit. Runs from start until the object is switched off; the glows
// then keep the state they had.
#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class LensFlayerHandlerScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LensFlayerHandlerScript";
    engine::Ref<engine::render::Glow> car1BL;  // blue
    engine::Ref<engine::render::Glow> car1RL;  // red; starts dark in the scene

    void start() override;
    static void Reflect(engine::TypeBuilder<LensFlayerHandlerScript>& t);

  private:
    engine::Co Flash();
};

}  // namespace game
