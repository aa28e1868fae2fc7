/*
 * Stops the walk to show the fine dialog and, once that is answered, swaps the guide path for the
 * passenger. The walking joystick belongs to ExitCarScript, which is looked up in the world, and
 * that script's OK handler calls back into DialougeBoxFalse.
 */
#include "game/missions/ChallanPositionScript.hpp"

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/render/render_components.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/MissionCommon.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

void ChallanPositionScript::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "challan")) return;
    auto* dialog = challandialouge.get();
    // The dialog's own active state is the record of being open, so a second entry meanwhile does
    // nothing.
    if (dialog && dialog->activeInHierarchy()) return;
    // The stored stick values are zeroed too, since a last deflection left there would outlive the
    // hidden joystick.
    writePref(world(), keys::JoyStickValX, 0.0f);
    writePref(world(), keys::JoyStickValY, 0.0f);
    if (auto* exit = world().findObjectOfType<ExitCarScript>(true))
        setActive(exit->MyJoystick, false);
    else
        dataProblem(*this, "the scene has no ExitCarScript; the walking joystick stays as it is");
    engine::Log::write("joystick false");
    setActive(challandialouge, true);
}

void ChallanPositionScript::DialougeBoxFalse() {
    setActive(challandialouge, false);
    setActive(parkingpath, false);
    setActive(passengercharacter, true);
    // The object and its animator have separate switches, so both are set.
    if (auto* g = passengercharacter.get())
        if (auto* a = g->getComponent<engine::render::Animator>()) a->setEnabled(true);
}

void ChallanPositionScript::Reflect(engine::TypeBuilder<ChallanPositionScript>& t) {
    t.field("challandialouge", &ChallanPositionScript::challandialouge)
        .field("passengercharacter", &ChallanPositionScript::passengercharacter)
        .field("parkingpath", &ChallanPositionScript::parkingpath)
        .op("DialougeBoxFalse", &ChallanPositionScript::DialougeBoxFalse);
}

}  // namespace game
