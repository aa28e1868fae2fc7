/*
 * Copies four identifiers from the build settings into class-wide strings, which stay empty until
 * this has run and which Manager's unlock methods read.
 */
#include "game/services/GPGSIds.hpp"

#include "engine/core/settings.hpp"

namespace game {

void GPGSIds::fromSettings(const engine::Settings& s) {
    achievement_level_1 = s.string("services.achievement_level_1");
    achievement_cars_unlocked = s.string("services.achievement_cars_unlocked");
    achievement_game_completed = s.string("services.achievement_game_completed");
    leaderboard_high_score = s.string("services.leaderboard_high_score");
}

}  // namespace game
