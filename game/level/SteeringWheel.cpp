/*
 * Turns a finger's drag around an image into a limited wheel angle and feeds it to the bus's input
 * adapter as a fraction from -1 to 1. `start` hooks the pointer handlers onto the image and works
 * out its centre, from which every touch angle is measured. The handlers only change `wheelAngle`
 * and the held flag; `update` springs a released wheel back, rotates the image and sends the
 * value. A press must come before a drag, since it sets the angle the first drag is compared with.
 */
#include "game/level/SteeringWheel.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/ui/pointer_router.hpp"
#include "game/level/LevelServices.hpp"
#include "game/level/VehicleStandardInput.hpp"

namespace game {

// Works up through the parents first, then places this rectangle inside its parent's. With both
// anchors at (100, 600), a size of 200 x 200, a pivot of 0.5 and no offset, the origin is (0,
// 500).
glm::vec4 SteeringWheel::canvasRect(const engine::GameObject& go) {
    auto* rt = go.getComponent<engine::RectTransform>();
    engine::GameObject* parent = go.parent();
    if (!rt || go.getComponent<engine::Canvas>()) return {0, 0, 1280, 720};
    glm::vec4 p = parent ? canvasRect(*parent) : glm::vec4(0, 0, 1280, 720);
    const glm::vec2 lo{p.x + rt->anchorMin.x * p.z, p.y + rt->anchorMin.y * p.w};
    const glm::vec2 hi{p.x + rt->anchorMax.x * p.z, p.y + rt->anchorMax.y * p.w};
    const glm::vec2 size = glm::max(hi - lo + rt->sizeDelta, glm::vec2(0));
    const glm::vec2 origin = lo + (hi - lo) * rt->pivot + rt->anchoredPosition - size * rt->pivot;
    return {origin.x, origin.y, size.x, size.y};
}

void SteeringWheel::start() {
    auto* img = UI_Element.get();
    if (!img) return;
    rectT = engine::refTo(img->getComponent<engine::RectTransform>());
    auto* trigger = img->getComponent<engine::EventTrigger>();
    if (!trigger) trigger = img->gameObject().addComponent<engine::EventTrigger>();
    // The handlers hold a reference instead of `this`, so an event that arrives after the wheel is
    // gone does nothing.
    auto self = ref<SteeringWheel>();
    trigger->onPointerDown = [self](engine::Vec2 p) {
        if (auto* w = self.get()) w->PressEvent(p);
    };
    trigger->onDrag = [self](engine::Vec2 p) {
        if (auto* w = self.get()) w->DragEvent(p);
    };
    trigger->onPointerUp = [self](engine::Vec2 p) {
        if (auto* w = self.get()) w->ReleaseEvent(p);
    };
    glm::vec4 r = canvasRect(img->gameObject());
    centerPoint = {r.x + r.z * 0.5f, r.y + r.w * 0.5f};
}

float SteeringWheel::touchAngle(engine::Vec2 position) const {
    // Canvas y grows downwards; the angle is measured from the screen's up direction.
    glm::vec2 d{position.x - centerPoint.x, centerPoint.y - position.y};
    float len = glm::length(d);
    if (len < 1e-5f) return 0;
    // Rounding can push the ratio just past 1, where acos gives NaN, hence the clamp.
    return glm::degrees(std::acos(std::clamp(d.y / len, -1.f, 1.f)));
}

void SteeringWheel::PressEvent(engine::Vec2 position) {
    wheelBeingHeld = true;
    wheelPrevAngle = touchAngle(position);
}

void SteeringWheel::DragEvent(engine::Vec2 position) {
    float a = touchAngle(position);
    // Near the centre a tiny move swings the angle widely, so it is not applied; the previous
    // angle is still updated below, which avoids a jump on leaving the zone.
    if (glm::length(position - centerPoint) > kDeadRadius) {
        // The touch angle is unsigned: clockwise it grows on the right half and shrinks on the
        // left. Going 80 to 90 on the right and 90 to 80 on the left both add 10.
        if (centerPoint.x < position.x)
            wheelAngle += a - wheelPrevAngle;
        else
            wheelAngle -= a - wheelPrevAngle;
    }
    wheelAngle = std::clamp(wheelAngle, -maximumSteeringAngle, maximumSteeringAngle);
    wheelPrevAngle = a;
}

void SteeringWheel::ReleaseEvent(engine::Vec2 position) {
    DragEvent(position);
    wheelBeingHeld = false;
}

void SteeringWheel::update() {
    if (!wheelBeingHeld && std::fabs(wheelAngle) > 1e-4f) {
        float step = wheelReleasedSpeed * time().deltaTime;
        // A last step larger than what is left would swing past the centre: at 2 degrees, a step
        // of 3.3 gives 0, not -1.3.
        if (std::fabs(step) > std::fabs(wheelAngle))
            wheelAngle = 0;
        else
            wheelAngle += wheelAngle > 0 ? -step : step;
    }
    if (auto* img = UI_Element.get()) img->transform().setLocalEulerAngles({0, 0, -wheelAngle});
    // A wheel at rest and untouched sends its 0 once, so the keys and the pad can steer while the
    // wheel is the scheme on screen.
    const float value = wheelAngle / maximumSteeringAngle;
    if (!wheelBeingHeld && value == 0 && sentValue_ == 0) return;
    sentValue_ = value;
    if (auto* target = InputController.get())
        if (auto* input = target->getComponent<VehicleStandardInput>()) input->SetSteerInput(value);
}

void SteeringWheel::Reflect(engine::TypeBuilder<SteeringWheel>& t) {
    t.field("UI_Element", &SteeringWheel::UI_Element)
        .field("rectT", &SteeringWheel::rectT)
        .field("centerPoint", &SteeringWheel::centerPoint)
        .field("maximumSteeringAngle", &SteeringWheel::maximumSteeringAngle)
        .field("wheelReleasedSpeed", &SteeringWheel::wheelReleasedSpeed)
        .field("wheelAngle", &SteeringWheel::wheelAngle)
        .field("wheelPrevAngle", &SteeringWheel::wheelPrevAngle)
        .field("wheelBeingHeld", &SteeringWheel::wheelBeingHeld)
        .field("InputController", &SteeringWheel::InputController);
}

}  // namespace game
