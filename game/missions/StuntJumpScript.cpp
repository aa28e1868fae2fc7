#include "game/missions/StuntJumpScript.hpp"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/log.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"
#include "game/missions/StuntFinalPosition.hpp"

namespace game {

using namespace game::level;

engine::FollowCamera* StuntJumpScript::camera() const {
    engine::GameObject* cam = world().findWithTag("MainCamera");
    return cam ? cam->getComponent<engine::FollowCamera>() : nullptr;
}

void StuntJumpScript::start() {
    // A volume that cannot be touched never starts its jump; say so once, the level plays on.
    for (auto* v : world().findGameObjectsWithTag("stunt"))
        if (!v->getComponent<engine::BoxCollider>())
            engine::Log::engine("stunt volume \"" + v->path() + "\" has no box collider: it will never fire");
}

void StuntJumpScript::onTriggerEnter(engine::Component& other) {
    if (other.gameObject().tag != "stunt") return;
    if (auto* box = other.gameObject().getComponent<engine::BoxCollider>()) box->setEnabled(false);
    if (auto* c = GameplayScript::instance.get()) setActive(c->resetbutton, false);
    Invoke("comMoveStunt", kStartDelay);
}

void StuntJumpScript::comMoveStunt() {
    if (auto* cam = camera()) {
        // The pivot rides on the bus; with the velocity flag off the view keeps to its facing,
        // so turning it circles the camera round the bus.
        // A camera that has let go (the course ended within the last 0.4 s) stays let go.
        if (auto* pivot = car1com.get(); pivot && cam->target) cam->setTarget(pivot);
        cam->followVelocity = false;
    }
    iscommove = true;
    timescalehalf();
}

void StuntJumpScript::timescalehalf() {
    isdistance = true;
    Invoke("DistanceHandler", kZoomOutTime);
    istimescale = true;
    Invoke("stuntbreak", kSlowTime);
}

void StuntJumpScript::DistanceHandler() {
    isdistance = false;
    isdistancefar = true;
}

void StuntJumpScript::stuntbreak() {
    time().timeScale = 1;
    istimescale = false;
    if (auto* cam = camera()) {
        cam->followVelocity = true;
        // Back to the bus itself: the pivot goes on turning and must not steer the view when the
        // bus stands still.
        if (cam->target.get() == car1com.get() && car1com) cam->setTarget(&gameObject());
    }
    // The level may have ended during the jump; a reset button over a result screen would be a
    // way out of it.
    if (auto* c = GameplayScript::instance.get();
        c && !GameplayScript::isGameComplete && !StuntFinalPosition::isOver)
        setActive(c->resetbutton, true);
}

void StuntJumpScript::update() {
    float dt = time().deltaTime;
    if (iscommove)
        if (auto* pivot = car1com.get())
            pivot->transform().setLocalRotation(
                glm::angleAxis(glm::radians(kPivotTurn * dt), engine::Vec3(0, 1, 0)) *
                pivot->transform().localRotation());
    if (istimescale && time().timeScale == 1) time().timeScale = kSlowMotion;
    engine::FollowCamera* cam = camera();
    if (!cam) return;
    if (isdistance) {
        if (cam->distance < enddistance) cam->distance += kZoomSpeed * dt;
        if (cam->distance > enddistance) cam->distance = enddistance;
    }
    if (isdistancefar) cam->distance -= kZoomSpeed * dt;
    if (cam->distance < startingdistance) cam->distance = startingdistance;
}

void StuntJumpScript::Reflect(engine::TypeBuilder<StuntJumpScript>& t) {
    t.field("car1com", &StuntJumpScript::car1com)
        .field("istimescale", &StuntJumpScript::istimescale)
        .field("iscommove", &StuntJumpScript::iscommove)
        .field("isdistance", &StuntJumpScript::isdistance)
        .field("isdistancefar", &StuntJumpScript::isdistancefar)
        .field("startingdistance", &StuntJumpScript::startingdistance)
        .field("enddistance", &StuntJumpScript::enddistance)
        .op("comMoveStunt", &StuntJumpScript::comMoveStunt)
        .op("timescalehalf", &StuntJumpScript::timescalehalf)
        .op("stuntbreak", &StuntJumpScript::stuntbreak)
        .op("DistanceHandler", &StuntJumpScript::DistanceHandler)
        .validate([](const StuntJumpScript& s) -> std::string {
            if (!(s.startingdistance > 0) || !(s.enddistance >= s.startingdistance))
                return "enddistance must be at least startingdistance, both positive";
            return {};
        });
}

}  // namespace game
