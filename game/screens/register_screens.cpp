// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/screens/BusRotation.hpp"
#include "game/screens/BusSelectionScriptNew.hpp"
#include "game/screens/ControlsScript.hpp"
#include "game/screens/DialogPanel.hpp"
#include "game/screens/EnvironmentHandler.hpp"
#include "game/screens/ErrorPage.hpp"
#include "game/screens/LevelManagerScript.hpp"
#include "game/screens/LevelSelectionScript.hpp"
#include "game/screens/LevelSelectionScriptScroll.hpp"
#include "game/screens/MainMenuAnimationScript.hpp"
#include "game/screens/MainMenuScriptNew.hpp"
#include "game/screens/ModeSelectionScript.hpp"
#include "game/screens/SettingsScript.hpp"
#include "game/screens/SplashController.hpp"

namespace game {

// Each call names one behaviour type so the registry learns of it; the results are dropped, as
// only the registration matters. A new behaviour of this folder needs both its include above and a
// line here. SplashController is listed like the rest although its Reflect adds no fields, because
// types are registered one by one whether or not they have fields to describe.
void registerScreenTypes() {
    engine::typeOf<SplashController>();
    engine::typeOf<ControlsScript>();
    engine::typeOf<MainMenuScriptNew>();
    engine::typeOf<MainMenuAnimationScript>();
    engine::typeOf<ModeSelectionScript>();
    engine::typeOf<LevelSelectionScript>();
    engine::typeOf<LevelSelectionScriptScroll>();
    engine::typeOf<EnvironmentHandler>();
    engine::typeOf<LevelManagerScript>();
    engine::typeOf<BusSelectionScriptNew>();
    engine::typeOf<BusRotation>();
    engine::typeOf<DialogPanel>();
    engine::typeOf<ErrorPage>();
    engine::typeOf<SettingsScript>();
}

}  // namespace game
