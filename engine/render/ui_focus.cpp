#include "engine/render/ui_focus.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

struct Stop {
    Button* button;
    glm::vec2 centre;  // canvas units, as drawn
    size_t order;      // position in drawing order: later is on top
};

/// The button `dir` away from `from`, nearest along the direction with sideways distance counted
/// double, so Down picks the button below rather than one far to the side.
Button* neighbour(const std::vector<Stop>& stops, const Stop& from, glm::vec2 dir) {
    Button* best = nullptr;
    float bestScore = 1e30f;
    for (const Stop& s : stops) {
        if (s.button == from.button) continue;
        const glm::vec2 d = s.centre - from.centre;
        const float along = glm::dot(d, dir);
        if (along <= 1) continue;
        const float side = std::abs(d.x * dir.y - d.y * dir.x);
        const float score = along + 2 * side;
        if (score < bestScore) bestScore = score, best = s.button;
    }
    return best;
}

}  // namespace

void UiFocus::setFocus(Button* b) {
    if (Button* old = focused_.get()) old->keyboardFocus = false;
    focused_ = refTo(b);
    if (b) b->keyboardFocus = true;
}

void UiFocus::onInput(World& world) {
    Input& in = world.input();
    if (!in.pointers().empty()) {  // a finger or the mouse takes over from the keys
        setFocus(nullptr);
        return;
    }
    if (Button* f = focused_.get(); f && !f->usable()) setFocus(nullptr);
    glm::vec2 dir{0};
    if (in.getKeyDown(Key::Up)) dir = {0, -1};
    if (in.getKeyDown(Key::Down)) dir = {0, 1};
    if (in.getKeyDown(Key::Left)) dir = {-1, 0};
    if (in.getKeyDown(Key::Right)) dir = {1, 0};
    const bool tab = in.getKeyDown(Key::Tab);
    const bool confirm = in.getKeyDown(Key::Return);
    const bool cancel = in.getKeyDown(Key::Escape) || in.getKeyDown(Key::Back);
    if (dir == glm::vec2(0) && !tab && !confirm && !cancel) return;

    // Stops: usable buttons that a touch at their centre would reach.
    const std::vector<UiElement> elements = layout_(world);
    std::vector<Stop> stops;
    bool holdControls = false;
    for (const UiElement& e : elements) {
        auto* b = e.object->getComponent<Button>();
        if (!b || !b->usable()) continue;
        const glm::vec2 c = e.transform({e.rect.x + e.rect.w * 0.5f, e.rect.y + e.rect.h * 0.5f});
        if (hitTest(elements, c).button != b) continue;
        if (!b->onDown.empty()) holdControls = true;
        stops.push_back({b, c, stops.size()});
    }
    if (holdControls) dir = {0, 0};  // the arrows are driving
    Button* current = focused_.get();
    if (std::none_of(stops.begin(), stops.end(), [&](const Stop& s) { return s.button == current; }))
        current = nullptr;

    if (!stops.empty() && (dir != glm::vec2(0) || tab)) {
        // Reading order for Tab: rows top to bottom, then left to right.
        std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
            if (std::abs(a.centre.y - b.centre.y) > 8) return a.centre.y < b.centre.y;
            return a.centre.x < b.centre.x;
        });
        auto at =
            std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.button == current; });
        if (!current)
            setFocus(stops.front().button);  // the first key press shows where the focus is
        else if (tab)
            setFocus((std::next(at) == stops.end() ? stops.front() : *std::next(at)).button);
        else if (Button* n = neighbour(stops, *at, dir))
            setFocus(n);
        current = focused_.get();
    }
    // Without a focus ring Enter presses the open dialog's default button and Esc its cancel
    // button; the topmost dialog's (drawn last) when two are open.
    auto topmost = [&](bool Button::*role) -> Button* {
        const Stop* found = nullptr;
        for (const Stop& s : stops)
            if (s.button->*role && (!found || s.order > found->order)) found = &s;
        return found ? found->button : nullptr;
    };
    auto press = [](Button* b) {
        b->pointerDown();
        b->pointerUp();
        b->click();
    };
    if (confirm)
        if (Button* b = current ? current : topmost(&Button::isDefault)) {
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
