#pragma once
// The first scene of the build: keeps the screen awake for the run, then goes to the main menu.
#include "engine/core/behaviour.hpp"

namespace game {

class SplashController : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "SplashController";
    void start() override;
    static void Reflect(engine::TypeBuilder<SplashController>&) {}

  private:
    engine::Co LoadMainMenu();
};

}  // namespace game
