// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/level/BusEngineSound.hpp"
#include "game/level/BusHorn.hpp"
#include "game/level/BusSetup.hpp"
#include "game/level/CameraViewButton.hpp"
#include "game/level/GameCompleteScript.hpp"
#include "game/level/GameFailScript.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelReset.hpp"
#include "game/level/ObjectiveDialogScript.hpp"
#include "game/level/PauseMenuScript.hpp"
#include "game/level/SpeedMeter.hpp"
#include "game/level/SteeringWheel.hpp"
#include "game/level/VehicleNitro.hpp"
#include "game/level/VehicleStandardInput.hpp"

namespace game {

// Names each behaviour type of the level folder to engine::typeOf and drops the result, so the
// calls are made for their side effect alone. The function takes nothing, returns nothing and
// keeps no state of its own. The list is written by hand: a new behaviour in this folder needs
// both its include above and a line here, or this function passes it by.
void registerLevelTypes() {
    engine::typeOf<GameplayScript>();
    engine::typeOf<ObjectiveDialogScript>();
    engine::typeOf<LevelReset>();
    engine::typeOf<PauseMenuScript>();
    engine::typeOf<GameCompleteScript>();
    engine::typeOf<GameFailScript>();
    engine::typeOf<SpeedMeter>();
    engine::typeOf<VehicleNitro>();
    engine::typeOf<VehicleStandardInput>();
    engine::typeOf<SteeringWheel>();
    engine::typeOf<BusSetup>();
    engine::typeOf<CameraViewButton>();
    engine::typeOf<BusEngineSound>();
    engine::typeOf<BusHorn>();
}

}  // namespace game
