/*
 * Carries out the change of driver at the hotel in two stages. The OK handler swaps the scene to
 * the cutscene set, switches off the trigger boxes and starts two timers side by side: the
 * KeySequence coroutine and the delayed parkingboyscripthandler. That second method then puts the
 * cutscene away, brings in the valet's objects and points ExitCarScript at the valet, so later
 * exits use him in place of the first driver.
 */
#include "game/missions/ParkingboyScript.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/HotelParkingScript.hpp"
#include "game/missions/MissionCommon.hpp"

namespace game {

using namespace game::level;
using namespace game::missions;

void ParkingboyScript::onTriggerEnter(engine::Component& other) {
    if (!tagged(other, "parkingboy")) return;
    setActive(parkingboydialouge, true);
    engine::Log::write("parking boy is here");
}

void ParkingboyScript::parkingboyokbuttonclicked() {
    setActive(parkingcharacters, true);
    // Runs alongside the delayed call below: the swap comes at 1.2 s, which leaves 1.8 s with the
    // valet's key on before the handover at 3 s.
    StartCoroutine(KeySequence());
    setActive(parkingcamera, true);
    for (auto* r : {&parkingboydialouge, &fakeparkingboy, &myplayer, &parkingboypath, &arrow})
        setActive(*r, false);
    // With its box off, this spot cannot open the valet dialog a second time.
    if (auto* box = getComponent<engine::BoxCollider>()) box->setEnabled(false);
    if (auto* bay = world().findObjectOfType<HotelParkingScript>(true))
        if (auto* box = bay->getComponent<engine::BoxCollider>()) box->setEnabled(false);
    setActive(maincamerahandle, false);
    // The cutscene has nobody to walk: the walking joystick and the hint come back with the valet.
    if (auto* exit = world().findObjectOfType<ExitCarScript>(true)) setActive(exit->joystick, false);
    if (auto* h = hint.get()) h->gameObject().setActive(false);
    // The string is the op name given in Reflect; renaming the method means changing both.
    Invoke("parkingboyscripthandler", kHandoverSeconds);
}

// Pauses at the wait without blocking the frame, then swaps the keys; the valet's key is left on.
engine::Co ParkingboyScript::KeySequence() {
    setActive(businessmankey, true);
    co_await engine::WaitSeconds{kKeySwapSeconds};
    setActive(businessmankey, false);
    setActive(valletboykey, true);
}

// The dialog, first driver, path and arrow switched off by the OK handler are not switched back on
// here.
void ParkingboyScript::parkingboyscripthandler() {
    setActive(parkingcamera, false);
    setActive(maincamerahandle, true);
    setActive(parkingcharacters, false);
    setActive(parkingboyoriginal, true);
    followWith(world(), parkingboycamerapivot.get(), false);
    setActive(finalparkingpath, true);
    // A level that ran out of time during the handover keeps its result screen clear.
    if (auto* h = hint.get(); h && !GameplayScript::isGameComplete) {
        h->text = valetHint;
        h->gameObject().setActive(true);
    }
    if (auto* exit = world().findObjectOfType<ExitCarScript>(true)) {
        setActive(exit->joystick, true);
        // Replaces the first driver as the one the exit button brings out.
        exit->player = parkingboyoriginal;
        exit->playerCom = parkingboyoriginalcom;
    } else {
        dataProblem(*this, "the scene has no ExitCarScript; the exit button keeps the first driver");
    }
}

void ParkingboyScript::Reflect(engine::TypeBuilder<ParkingboyScript>& t) {
    t.field("fakeparkingboy", &ParkingboyScript::fakeparkingboy)
        .field("parkingboyoriginal", &ParkingboyScript::parkingboyoriginal)
        .field("myplayer", &ParkingboyScript::myplayer)
        .field("parkingboydialouge", &ParkingboyScript::parkingboydialouge)
        .field("parkingboycamerapivot", &ParkingboyScript::parkingboycamerapivot)
        .field("parkingboypath", &ParkingboyScript::parkingboypath)
        .field("finalparkingpath", &ParkingboyScript::finalparkingpath)
        .field("parkingboyoriginalcom", &ParkingboyScript::parkingboyoriginalcom)
        .field("arrow", &ParkingboyScript::arrow)
        .field("parkingcharacters", &ParkingboyScript::parkingcharacters)
        .field("parkingcamera", &ParkingboyScript::parkingcamera)
        .field("maincamerahandle", &ParkingboyScript::maincamerahandle)
        .field("businessmankey", &ParkingboyScript::businessmankey)
        .field("valletboykey", &ParkingboyScript::valletboykey)
        .field("hint", &ParkingboyScript::hint)
        .field("valetHint", &ParkingboyScript::valetHint)
        .op("parkingboyokbuttonclicked", &ParkingboyScript::parkingboyokbuttonclicked)
        .op("parkingboyscripthandler", &ParkingboyScript::parkingboyscripthandler);
}

}  // namespace game
