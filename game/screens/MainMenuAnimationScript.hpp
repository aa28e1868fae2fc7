#pragma once
// The main menu's slideshow: four pictures, each shown alone for 6 s, in the order 1, 2, 3, 4, 1, ...
#include "engine/core/behaviour.hpp"

namespace game {

class MainMenuAnimationScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "MainMenuAnimationScript";

    engine::Ref<engine::GameObject> img1, img2, img3, img4;
    int currentImg = 1;  // the picture shown next, 1 ... 4

    void start() override;
    void playAnimation();
    void HideAll();
    static void Reflect(engine::TypeBuilder<MainMenuAnimationScript>& t);
};

}  // namespace game
