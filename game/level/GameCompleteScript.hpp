#pragma once
// The level-complete dialog's buttons: the next level (or the main menu after the last, or when
// the stored level has no scene) and home.
// Cash, unlock and points were handled when the dialog opened.
#include "engine/core/behaviour.hpp"

namespace game {

class GameCompleteScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "GameCompleteScript";
    /// Number of the last numbered level; Next after it goes to the main menu.
    static constexpr int kLastLevel = 55;

    void NextButtonClicked();
    void HomeButtonClicked();
    static void Reflect(engine::TypeBuilder<GameCompleteScript>& t);
};

}  // namespace game
