#pragma once
// Level selection of stunt mode: 55 level buttons, a lock over every level not yet unlocked
// ("totalLevels"), the chosen level written to "CurrentLevel", then the garage.
#include <vector>

#include "game/screens/LoadingScreen.hpp"

namespace game {

class LevelSelectionScript : public LoadingScreen {
  public:
    static constexpr std::string_view kTypeName = "LevelSelectionScript";

    /// Item i is child i of the scene object "Locks": the lock over level i + 1 (built at start).
    std::vector<engine::Ref<engine::GameObject>> locks;

    void start() override;
    void update() override { updateLoading(); }

    /// `level` is the level number minus 1 (the button of level 1 passes 0).
    void LevelButtonClicked(int level);
    void BackButtonClicked();
    void SelectButtonClicked();
    void showAd();
    void LoadBusSelection();
    static void Reflect(engine::TypeBuilder<LevelSelectionScript>& t);

  private:
    engine::Co LoadAfter(float seconds, std::string scene);
};

}  // namespace game
