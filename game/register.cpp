// The single list of the game's behaviour types known to scene files.
#include "game/register.hpp"

namespace game {

void registerGameTypes() {
}

}  // namespace game
