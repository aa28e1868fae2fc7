#pragma once
// The level-failed dialog's buttons: restart the same level or go home.
#include "engine/core/behaviour.hpp"

namespace game {

class GameFailScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "GameFailScript";

    void RestartButtonClicked();
    void HomeButtonClicked();
    static void Reflect(engine::TypeBuilder<GameFailScript>& t);
};

}  // namespace game
