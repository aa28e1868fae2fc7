#pragma once
// Mode selection: city stunt mode (garage, then the free-roaming scene) or stunt mode (level
// selection first), and back to the main menu. Shows no ads.
#include "game/screens/LoadingScreen.hpp"

namespace game {

class ModeSelectionScript : public LoadingScreen {
  public:
    static constexpr std::string_view kTypeName = "ModeSelectionScript";

    void update() override { updateLoading(); }
    void cityStuntMode();
    void StuntMode();
    void backbuttonclicked();
    static void Reflect(engine::TypeBuilder<ModeSelectionScript>& t);

  private:
    void leave(float seconds, std::string scene);
    engine::Co LoadAfter(float seconds, std::string scene);
};

}  // namespace game
