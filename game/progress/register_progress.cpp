// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/progress/AllLevelsComplete.hpp"
#include "game/progress/LevelRecord.hpp"
#include "game/progress/LevelStarsDisplay.hpp"
#include "game/progress/PhotoMode.hpp"
#include "game/progress/ReplayViewer.hpp"

namespace game {

void registerProgressTypes() {
    engine::typeOf<LevelRecord>();
    engine::typeOf<LevelStarsDisplay>();
    engine::typeOf<StarsTotal>();
    engine::typeOf<ReplayViewer>();
    engine::typeOf<AllLevelsComplete>();
    engine::typeOf<PhotoMode>();
}

}  // namespace game
