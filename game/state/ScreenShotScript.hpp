#pragma once
// Developer aid: press F to save a numbered screenshot ("Image<N>.png" in the data folder).
#include "engine/core/behaviour.hpp"

namespace game {

class ScreenShotScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ScreenShotScript";
    int imageName = 0;
    int resolutionX = 1;  // multiple of the screen resolution

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<ScreenShotScript>& t);
};

}  // namespace game
