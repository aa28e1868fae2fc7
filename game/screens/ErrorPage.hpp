#pragma once
// The page shown in place of a screen that could not be loaded (broken or missing content). It
// says so in plain words, and its "Main menu" button and the device's back key both load the
// menu. A level that failed to load does not stay the "CurrentLevel": the next Play would only
// come back here.
#include <string>

#include "engine/core/behaviour.hpp"

namespace game {

class ErrorPage : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ErrorPage";
    /// The scene that could not be loaded.
    std::string failedScene;
    /// Where both ways back lead.
    std::string menuScene = "MainMenu";
    /// The label that tells the player what happened.
    engine::Ref<engine::GameObject> messageText;

    void start() override;
    void update() override;
    /// Bound to the page's "Main menu" button.
    void MainMenuClicked();
    static void Reflect(engine::TypeBuilder<ErrorPage>& t);

  private:
    bool leaving_ = false;
};

}  // namespace game
