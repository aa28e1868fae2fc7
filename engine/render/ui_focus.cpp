#include "engine/render/ui_focus.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

/// A place the focus can rest: a button, or an entry that then takes the typing.
struct Stop {
    Button* button;
    InputField* field;
    glm::vec2 centre;  // canvas units, as drawn
    size_t order;      // position in drawing order: later is on top
    glm::vec2 group;   // top-left of the panel it sits in (its ancestor just under the canvas)
    bool is(const Button* b, const InputField* f) const { return (b && button == b) || (f && field == f); }
};

/// The stop `dir` away from `from`, nearest along the direction with sideways distance counted
/// double, so Down picks the stop below rather than one far to the side.
const Stop* neighbour(const std::vector<Stop>& stops, const Stop& from, glm::vec2 dir) {
    const Stop* best = nullptr;
    float bestScore = 1e30f;
    for (const Stop& s : stops) {
        if (&s == &from) continue;
        const glm::vec2 d = s.centre - from.centre;
        const float along = glm::dot(d, dir);
        if (along <= 1) continue;
        const float side = std::abs(d.x * dir.y - d.y * dir.x);
        const float score = along + 2 * side;
        if (score < bestScore) bestScore = score, best = &s;
    }
    return best;
}

}  // namespace

void UiFocus::setFocus(Button* b, InputField* f) {
    if (Button* old = focused_.get()) old->keyboardFocus = false;
    focused_ = refTo(b);
    if (b) b->keyboardFocus = true;
    // The typing goes where the focus is: into the entry it rests on, nowhere when on a button.
    if (focusField_ && (f || b)) focusField_(f);
}

void UiFocus::onInput(World& world) {
    Input& in = world.input();
    if (!in.pointers().empty()) {  // a finger or the mouse takes over from the keys
        setFocus(nullptr, nullptr);
        return;
    }
    if (Button* f = focused_.get(); f && !f->usable()) setFocus(nullptr, nullptr);
    glm::vec2 dir{0};
    if (in.getKeyDown(Key::Up)) dir = {0, -1};
    if (in.getKeyDown(Key::Down)) dir = {0, 1};
    if (in.getKeyDown(Key::Left)) dir = {-1, 0};
    if (in.getKeyDown(Key::Right)) dir = {1, 0};
    const bool tab = in.getKeyDown(Key::Tab);
    const bool confirm = in.getKeyDown(Key::Return);
    const bool cancel = in.getKeyDown(Key::Escape) || in.getKeyDown(Key::Back);
    if (dir == glm::vec2(0) && !tab && !confirm && !cancel) return;

    // Stops: usable buttons and entries that a touch at their centre would reach.
    const std::vector<UiElement> elements = layout_(world);
    auto topLeftOf = [&](const GameObject* g, glm::vec2 fallback) {
        for (const UiElement& e : elements)
            if (e.object == g) return e.transform({e.rect.x, e.rect.y});
        return fallback;
    };
    auto panelOf = [](GameObject* g) {
        while (g->parent() && !g->parent()->getComponent<engine::Canvas>()) g = g->parent();
        return g;
    };
    std::vector<Stop> stops;
    bool holdControls = false;
    InputField* typing = nullptr;  // the entry that has the typing now
    for (const UiElement& e : elements) {
        auto* b = e.object->getComponent<Button>();
        auto* f = e.object->getComponent<InputField>();
        if (b && !b->usable()) b = nullptr;
        if (f && !(f->isActiveAndEnabled() && f->interactable)) f = nullptr;
        if (!b && !f) continue;
        const glm::vec2 c = e.transform({e.rect.x + e.rect.w * 0.5f, e.rect.y + e.rect.h * 0.5f});
        const UiHit hit = hitTest(elements, c);
        if (b && hit.button != b) b = nullptr;
        if (f && hit.inputField != f) f = nullptr;
        if (!b && !f) continue;
        if (b && !b->onDown.empty()) holdControls = true;
        if (f && f->focused) typing = f;
        stops.push_back({b, b ? nullptr : f, c, stops.size(), topLeftOf(panelOf(e.object), c)});
    }
    if (holdControls || in.arrowsClaimed()) dir = {0, 0};  // the arrows are driving or walking
    Button* focusedButton = focused_.get();
    auto currentIt = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) {
        return s.is(focusedButton, focusedButton ? nullptr : typing);
    });
    // What the focus rests on now (the stops are sorted below, so not a pointer into them).
    const Button* cb = currentIt == stops.end() ? nullptr : currentIt->button;
    const InputField* cf = currentIt == stops.end() ? nullptr : currentIt->field;

    if (!stops.empty() && (dir != glm::vec2(0) || tab)) {
        // Reading order for Tab: panel by panel (a form's entries and buttons before the panel
        // beside it), each in rows top to bottom, then left to right.
        auto before = [](glm::vec2 a, glm::vec2 b) {
            if (std::abs(a.y - b.y) > 8) return a.y < b.y;
            return a.x < b.x;
        };
        std::stable_sort(stops.begin(), stops.end(), [&](const Stop& a, const Stop& b) {
            if (a.group != b.group) return before(a.group, b.group);
            return before(a.centre, b.centre);
        });
        auto at = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.is(cb, cf); });
        const Stop* next = nullptr;
        if (at == stops.end())
            next = &stops.front();  // the first key press shows where the focus is
        else if (tab)
            next = std::next(at) == stops.end() ? &stops.front() : &*std::next(at);
        else
            next = neighbour(stops, *at, dir);
        if (next) setFocus(next->button, next->field);
        focusedButton = focused_.get();
    }
    // Without a focus ring Enter presses the open dialog's default button and Esc its cancel
    // button; the topmost dialog's (drawn last) when two are open.
    auto topmost = [&](bool Button::*role) -> Button* {
        const Stop* found = nullptr;
        for (const Stop& s : stops)
            if (s.button && s.button->*role && (!found || s.order > found->order)) found = &s;
        return found ? found->button : nullptr;
    };
    auto press = [](Button* b) {
        b->pointerDown();
        b->pointerUp();
        b->click();
    };
    if (confirm)
        if (Button* b = focusedButton ? focusedButton : topmost(&Button::isDefault)) {
            press(b);
            in.consumeKeyDown(Key::Return);  // the press was the button's, not the game's
        }
    if (cancel && !confirm)
        if (Button* b = topmost(&Button::isCancel)) {
            press(b);
            in.consumeKeyDown(Key::Escape);
            in.consumeKeyDown(Key::Back);
        }
}

}  // namespace engine::render
