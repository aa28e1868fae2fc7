/*
 * Applies the bus's boost and keeps the gauge, the nitro button and the camera's field of view in
 * step with it. The button handlers set NitroClicked; fixedUpdate turns that into acceleration,
 * gauge drain and a wider view, while update handles the Impulse push, the refill and the empty
 * gauge. The trigger callbacks start and end the refill through nitrobarimage.
 */
#include "game/level/VehicleNitro.hpp"

#include <algorithm>
#include <glm/geometric.hpp>

#include "engine/core/log.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/render/render_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/LevelServices.hpp"

namespace game {

using namespace game::level;

namespace {

// The main camera's field of view: the follow camera's and, when the renderer is built in, the
// drawing camera's on the same object.
struct MainCameraView {
    engine::FollowCamera* follow = nullptr;
    engine::render::Camera* cam = nullptr;
    explicit MainCameraView(engine::World& w) {
        engine::GameObject* g = w.findWithTag("MainCamera");
        // An inactive camera counts as none, which leaves valid() false and the view untouched.
        if (g && !g->activeInHierarchy()) g = nullptr;
        if (g) follow = g->getComponent<engine::FollowCamera>();
        if (g) cam = g->getComponent<engine::render::Camera>();
    }
    bool valid() const { return follow != nullptr; }
    float fov() const { return follow ? follow->fieldOfView : 0.f; }
    void setFov(float v) {
        if (follow) follow->fieldOfView = v;
        if (cam) cam->fieldOfView = v;
    }
};

}  // namespace

void VehicleNitro::onEnable() {
    // A body already assigned is kept; the lookup on this object is just the fallback.
    if (!m_rigidbody) m_rigidbody = refTo(getComponent<engine::Rigidbody>());
}

void VehicleNitro::start() { Selectedmode = readPref(world(), keys::SelectedMode); }

float VehicleNitro::speed() const {
    auto* rb = m_rigidbody.get();
    return rb ? glm::length(rb->velocity()) : 0.f;
}

float VehicleNitro::gauge() const {
    auto* bar = nitrobar.get();
    return bar ? bar->fillAmount() : 0.f;
}

void VehicleNitro::setNitroButton(bool on) {
    if (auto* c = world().findObjectOfType<GameplayScript>()) setActive(c->nitrobutton, on);
}

void VehicleNitro::NitroButtonClickedDown1() {
    NitroClicked = true;
    setActive(Car1AfterBurner1, true);
    setActive(Car1AfterBurner2, true);
}

void VehicleNitro::NitroButtonClickedUp1() {
    NitroClicked = false;
    setActive(Car1AfterBurner1, false);
    setActive(Car1AfterBurner2, false);
}

void VehicleNitro::update() {
    // Impulse mode adds velocity directly and is not scaled by frame time, so the gain per second
    // depends on the frame rate.
    if (mode == Mode::Impulse && NitroClicked && speed() < maxVelocity)
        if (auto* rb = m_rigidbody.get())
            rb->AddForce(transform().forward() * value, engine::ForceMode::VelocityChange);
    auto* bar = nitrobar.get();
    // At 60 frames per second one frame adds about 0.58, so an empty gauge fills in two frames.
    if (nitrobarimage && bar && bar->fillAmount() < 1)
        bar->setFillAmount(bar->fillAmount() + kRefillPerSecond * time().deltaTime);
    // The exact comparison works because the drain in fixedUpdate clamps to 0. The refill above
    // runs first, so a bus inside a pickup normally gets past this test.
    if (bar && bar->fillAmount() == 0) {
        // In mode 2 an empty gauge hides the button and releases the nitro, since the button's own
        // release may not arrive once it is hidden. fixedUpdate does not look at the gauge, so
        // clearing NitroClicked here is what ends the boost. In mode 1 the button stays available.
        if (Selectedmode == 2) {
            setNitroButton(false);
            NitroButtonClickedUp1();
        } else if (Selectedmode == 1) {
            setNitroButton(true);
        }
    }
}

void VehicleNitro::fixedUpdate() {
    const float dt = time().deltaTime;
    MainCameraView view(world());
    if (mode == Mode::Acceleration) {
        if (NitroClicked) {
            // At or above the limit neither push nor drain happens, yet isNitro keeps its value,
            // so the view stays wide while the button is held.
            if (speed() < maxVelocity) {
                // At 0.2 per second a full gauge lasts 5 seconds of boosting.
                if (auto* bar = nitrobar.get())
                    bar->setFillAmount(std::max(0.f, bar->fillAmount() - kDrainPerSecond * dt));
                isNitro = true;
                if (auto* rb = m_rigidbody.get())
                    rb->AddForce(transform().forward() * value, engine::ForceMode::Acceleration);
                // Going from 60 to 75 degrees at 40 per second takes about 0.38 s; the check below
                // trims the last step.
                if (view.valid() && view.fov() < EndLook) {
                    view.setFov(view.fov() + kWidenDegPerSecond * dt);
                    if (view.fov() > EndLook) view.setFov(EndLook);
                }
            }
        } else {
            isNitro = false;
        }
    }
    // Narrows gradually, 75 to 60 in 0.25 s, without passing startLook. A view below startLook is
    // raised to it in one step.
    if (!isNitro && view.valid()) {
        if (view.fov() > startLook)
            view.setFov(std::max(startLook, view.fov() - kReturnDegPerSecond * dt));
        else if (view.fov() < startLook)
            view.setFov(startLook);
    }
}

void VehicleNitro::onTriggerEnter(engine::Component& other) {
    engine::GameObject& g = other.gameObject();
    if (g.tag() == "nitro") {
        nitrobarimage = true;
        if (auto* bar = nitrobar.get()) bar->setEnabled(true);
        setNitroButton(true);
        // The mesh is hidden but the object stays active, so that leaving the trigger can still be
        // reported and end the refill.
        if (auto* mesh = g.getComponent<engine::render::MeshRenderer>()) mesh->setEnabled(false);
        if (auto* fire = g.find("FireMobile")) fire->setActive(false);
    } else if (g.tag() == "barriers") {
        engine::Log::write("barrier");
        // A barrier with a body becomes dynamic on contact, so physics can knock it about from
        // then on.
        if (auto* rb = g.getComponent<engine::Rigidbody>()) rb->setKinematic(false);
    }
}

void VehicleNitro::onTriggerExit(engine::Component& other) {
    engine::GameObject& g = other.gameObject();
    if (g.tag() == "nitro") {
        nitrobarimage = false;
        // The pickup is used up once the bus leaves it; switching it off stops it from triggering
        // again.
        g.setActive(false);
    }
}

void VehicleNitro::Reflect(engine::TypeBuilder<VehicleNitro>& t) {
    t.field("mode", &VehicleNitro::mode, {"Acceleration", "Impulse"})
        .field("value", &VehicleNitro::value)
        .field("maxVelocity", &VehicleNitro::maxVelocity)
        .field("startLook", &VehicleNitro::startLook)
        .field("EndLook", &VehicleNitro::EndLook)
        .field("NitroClicked", &VehicleNitro::NitroClicked)
        .field("nitrobar", &VehicleNitro::nitrobar)
        .field("nitrobarimage", &VehicleNitro::nitrobarimage)
        .field("Car1AfterBurner1", &VehicleNitro::Car1AfterBurner1)
        .field("Car1AfterBurner2", &VehicleNitro::Car1AfterBurner2)
        .field("m_rigidbody", &VehicleNitro::m_rigidbody)
        .field("isNitro", &VehicleNitro::isNitro)
        .field("Selectedmode", &VehicleNitro::Selectedmode)
        .op("NitroButtonClickedDown1", &VehicleNitro::NitroButtonClickedDown1)
        .op("NitroButtonClickedUp1", &VehicleNitro::NitroButtonClickedUp1);
}

}  // namespace game
