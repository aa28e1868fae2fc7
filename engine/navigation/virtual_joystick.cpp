/*
 * Turns one finger's drag and the held walking keys into two axis values in -1..1. Each update
 * works out the rectangle that can catch a touch and runs the frame's pointer events through a
 * small state machine: a down inside claims the stick, drags of that finger deflect it, its up
 * releases it. Keys then override the drag axis by axis, and the result goes to the public fields
 * and, when there is one, the preference store. The deflection is kept between frames, so a finger
 * held still without new events keeps its value.
 */
#include "engine/navigation/virtual_joystick.hpp"

#include <algorithm>
#include <cmath>

#include "engine/platform/pref_store.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

namespace {
constexpr Vec2 kCanvas{1280, 720};

// Rectangle of a RectTransform within its parent's rectangle, as the UI lays it out.
void layout(const GameObject& go, Vec2& min, Vec2& size) {
    Vec2 pmin{0, 0}, psize = kCanvas;
    // The parent is resolved first, as anchors are fractions of its rectangle. The climb ends at
    // the first parent without a RectTransform, where the whole canvas stands in.
    if (GameObject* p = go.parent(); p && p->getComponent<RectTransform>()) layout(*p, pmin, psize);
    const RectTransform* r = go.getComponent<RectTransform>();
    if (!r) {
        min = pmin;
        size = psize;
        return;
    }
    Vec2 amin = pmin + r->anchorMin * psize, amax = pmin + r->anchorMax * psize;
    size = (amax - amin) + r->sizeDelta;
    // With a 1280x720 parent, both anchors and the pivot at (0, 1), anchoredPosition (40, -40) and
    // sizeDelta (200, 200), the pivot lands at (40, 680) and min is (40, 480).
    Vec2 pivotAt = amin + (amax - amin) * r->pivot + r->anchoredPosition;
    min = pivotAt - size * r->pivot;
}
}  // namespace

void VirtualJoystick::area(Vec2& topLeft, Vec2& size) const { layout(gameObject(), topLeft, size); }

float VirtualJoystick::GetAxis(std::string_view axis) const {
    if (axis == "Horizontal") return Horizontal;
    if (axis == "Vertical") return Vertical;
    return 0;
}

void VirtualJoystick::onDisable() {
    // Forgetting the finger means its further drags are ignored until a new touch goes down inside
    // the area.
    pointer_ = -1;
    stick_ = {0, 0};
    Horizontal = Vertical = 0;
}

void VirtualJoystick::update() {
    Vec2 min, size;
    area(min, size);
    for (const PointerEvent& e : world().input().pointers()) {
        switch (e.phase) {
            case PointerEvent::Phase::Down: {
                bool inside = e.position.x >= min.x && e.position.y >= min.y &&
                              e.position.x <= min.x + size.x && e.position.y <= min.y + size.y;
                // The first finger keeps the stick until it lifts; others are ignored meanwhile.
                // The touch point becomes the centre, so touching alone deflects nothing.
                if (pointer_ < 0 && inside) {
                    pointer_ = e.id;
                    origin_ = e.position;
                    stick_ = {0, 0};
                }
                break;
            }
            case PointerEvent::Phase::Drag:
                if (e.id == pointer_) {
                    // The floor avoids dividing by a zero radius set from code. At radius 80 a
                    // drag of (120, -160) gives (1.5, 2), length 2.5, cut to (0.6, 0.8); the
                    // direction survives.
                    Vec2 d = (e.position - origin_) / std::max(radius, 1e-3f);
                    d.y = -d.y;  // canvas y runs down, the stick's Vertical up
                    float len = glm::length(d);
                    stick_ = len > 1 ? d / len : d;
                }
                break;
            case PointerEvent::Phase::Up:
                if (e.id == pointer_) {
                    pointer_ = -1;
                    stick_ = {0, 0};
                }
                break;
        }
    }
    Input& in = world().input();
    in.claimArrows();  // the arrows walk while the stick is live: they leave the focus ring alone
    // Opposite keys cancel to 0, which reads as no key, so the drag shows through on that axis.
    float kx =
        float((in.getKey(Key::D) || in.getKey(Key::Right)) - (in.getKey(Key::A) || in.getKey(Key::Left)));
    float ky = float((in.getKey(Key::W) || in.getKey(Key::Up)) - (in.getKey(Key::S) || in.getKey(Key::Down)));
    Horizontal = std::clamp(kx != 0 ? kx : stick_.x, -1.0f, 1.0f);
    Vertical = std::clamp(ky != 0 ? ky : stick_.y, -1.0f, 1.0f);
    if (PrefStore* prefs = world().services.prefs) {
        prefs->setFloat("JoyStickValX", Horizontal);
        prefs->setFloat("JoyStickValY", Vertical);
    }
}

void VirtualJoystick::Reflect(TypeBuilder<VirtualJoystick>& t) {
    t.field("radius", &VirtualJoystick::radius)
        .field("Horizontal", &VirtualJoystick::Horizontal)
        .field("Vertical", &VirtualJoystick::Vertical)
        .validate([](const VirtualJoystick& j) -> std::string {
            return j.radius > 0 ? std::string() : std::string("radius must be positive");
        });
}

}  // namespace engine
