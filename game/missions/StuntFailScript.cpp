/*
 * Ends the level when the bus touches a fail zone. The trigger handler stops the clock through the
 * shared GameplayScript instance, shows the stamp, frees the camera and slows time. Gameovershow
 * then brings up the result screen and schedules hideFailedImage to remove the stamp.
 */
#include "game/missions/StuntFailScript.hpp"

#include "engine/core/log.hpp"
#include "engine/physics/follow_camera.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"

namespace game {

void StuntFailScript::start() { isgamefail = false; }

void StuntFailScript::onTriggerEnter(engine::Component& other) {
    // The flag blocks a second contact, which would otherwise show the screen and schedule the
    // hiding again.
    if (other.gameObject().tag() != "stuntfail" || isgamefail) return;
    engine::Log::write("coming here");
    auto* controller = GameplayScript::instance.get();
    if (controller) controller->check = false;
    if (auto* img = failedimage.get()) img->setEnabled(true);
    if (auto* cam = world().findWithTag("MainCamera"))
        if (auto* follow = cam->getComponent<engine::FollowCamera>()) follow->clearTarget();
    // Set before Gameovershow schedules the stamp's removal, whose delay is counted in scaled
    // time.
    time().timeScale = kFailSpeed;
    Gameovershow();
    isgamefail = true;
    if (controller) controller->HideGameButtons();
}

void StuntFailScript::Gameovershow() {
    if (auto* c = GameplayScript::instance.get()) c->ShowGameOver();
    // The stamp would vanish in the same step it appeared; it stays a moment over the fail screen.
    Invoke("hideFailedImage", kFailedImageTime);
}

void StuntFailScript::hideFailedImage() {
    if (auto* img = failedimage.get()) img->setEnabled(false);
}

void StuntFailScript::Reflect(engine::TypeBuilder<StuntFailScript>& t) {
    t.field("failedimage", &StuntFailScript::failedimage)
        .op("Gameovershow", &StuntFailScript::Gameovershow)
        .op("hideFailedImage", &StuntFailScript::hideFailedImage);
}

}  // namespace game
