#pragma once
// Level selection's record lines: the stars each level has earned, under its number, and the best
// time on the level's tile. It only reads the store; the lock logic stays with the selection.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class LevelStarsDisplay : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LevelStarsDisplay";
    /// Item i shows level i + 1's stars; a level never completed shows nothing.
    std::vector<engine::Ref<engine::Text>> StarLabels;
    /// "★ 12 / 165" over the grid.
    engine::Ref<engine::Text> TotalText;
    /// Item i: the watch button on level i + 1's tile, shown when the level has a replay.
    std::vector<engine::Ref<engine::GameObject>> ReplayButtons;
    /// Why a replay could not be played.
    engine::Ref<engine::Text> MessageText;

    /// Plays level `level` + 1's replay (the tile's argument convention of the level buttons).
    void WatchReplayClicked(int level);

    void start() override;
    static void Reflect(engine::TypeBuilder<LevelStarsDisplay>& t);
};

/// The main menu's line of the player's record: total stars, and the total best time once any
/// level has been completed.
class StarsTotal : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "StarsTotal";
    engine::Ref<engine::Text> TotalText;

    void start() override;
    static void Reflect(engine::TypeBuilder<StarsTotal>& t);
};

}  // namespace game
