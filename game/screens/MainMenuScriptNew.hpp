#pragma once
// The main menu: banner, play path to mode selection, the rate prompt on every third visit, the
// quit confirmation (also on the back key), the store page and the reward account screen.
#include "game/screens/LoadingScreen.hpp"

namespace game {

class MainMenuScriptNew : public LoadingScreen {
  public:
    static constexpr std::string_view kTypeName = "MainMenuScriptNew";

    engine::Ref<engine::GameObject> MainMenuButtons;  // hidden while a dialog is open
    engine::Ref<engine::GameObject> RateUsDialog;     // like / later
    engine::Ref<engine::GameObject> ExitDialog;       // yes / no

    void start() override;
    void update() override;

    void PlayButtonClicked();
    void LikeButtonClicked();
    void LaterButtonClicked();
    void QuitButtonClicked();
    void YesButtonClicked();
    void NoButtonClicked();
    void inhouseAdd();
    void NewGameButtonClicked();
    void MoreAppsButtonClicked();
    void OpenExchange();
    void ShowRateDialog();
    void ShowExitDialog();
    /// The game-services screen (achievements and leaderboard), loaded at once.
    void GameServicesClicked();

    static void Reflect(engine::TypeBuilder<MainMenuScriptNew>& t);

  private:
    void openStorePage();
    engine::Co LoadModeSelection();
};

}  // namespace game
