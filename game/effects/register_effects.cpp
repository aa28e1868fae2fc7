// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/effects/Arrow.hpp"
#include "game/effects/BillBoard.hpp"
#include "game/effects/CameraFollowExample.hpp"
#include "game/effects/CarPointerScript.hpp"
#include "game/effects/FlameAnimation.hpp"
#include "game/effects/LensFlayerHandlerScript.hpp"
#include "game/effects/LevelAtmosphere.hpp"
#include "game/effects/RotationScript.hpp"
#include "game/effects/buttonRotate.hpp"
#include "game/effects/slowmotiontest.hpp"
#include "game/effects/testanimator.hpp"

namespace game {

// Naming a type in a typeOf call here is what registers it, so a behaviour added to this folder
// needs both its header included above and a line of its own in this list. A type that is removed
// or renamed has to be changed in both places too.
void registerEffectsTypes() {
    engine::typeOf<LensFlayerHandlerScript>();
    engine::typeOf<LevelAtmosphere>();
    engine::typeOf<FlameAnimation>();
    engine::typeOf<CameraFollowExample>();
    engine::typeOf<CarPointerScript>();
    engine::typeOf<Arrow>();
    engine::typeOf<BillBoard>();
    engine::typeOf<RotationScript>();
    engine::typeOf<buttonRotate>();
    engine::typeOf<slowmotiontest>();
    engine::typeOf<testanimator>();
}

}  // namespace game
