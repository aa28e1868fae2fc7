#pragma once
// The game-services identifiers issued by the provider. They are build settings (services.*),
// copied here when the game-services screen starts.
#include <string>

namespace engine {
class Settings;
}

namespace game {

class GPGSIds {
  public:
    static inline std::string achievement_level_1;
    static inline std::string achievement_cars_unlocked;
    static inline std::string achievement_game_completed;
    /// The game's leaderboard; nothing posts to it (Manager.PostScore uses its own identifier).
    static inline std::string leaderboard_high_score;

    static void fromSettings(const engine::Settings& s);
};

}  // namespace game
