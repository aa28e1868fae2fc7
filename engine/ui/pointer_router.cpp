/*
 * Turns pointer events into calls on buttons, triggers and text fields, then passes typed keys to
 * the focused field. A press hit-tests once and stores its targets under the pointer's id; drag
 * and release go to those targets even after the pointer has moved off them. Targets are kept as
 * refs and checked again, since they may vanish before the release.
 */
#include "engine/ui/pointer_router.hpp"

namespace engine {

namespace {
// The nearest holder wins, so a hit on a label inside a button finds the button.
template <class T>
T* onSelfOrAncestor(GameObject* g) {
    for (; g; g = g->parent())
        if (auto* c = g->getComponent<T>()) return c;
    return nullptr;
}
}  // namespace

void PointerRouter::onInput(World& w) {
    for (auto& e : w.input().pointers()) {
        switch (e.phase) {
            case PointerEvent::Phase::Down:
                down(w, e);
                break;
            case PointerEvent::Phase::Drag:
                drag(e);
                break;
            case PointerEvent::Phase::Up:
                up(w, e);
                break;
        }
    }
    if (auto* f = focused_.get()) {
        if (!f->isActiveAndEnabled()) {
            focus(nullptr);
        } else {
            if (w.input().getKeyDown(Key::Backspace) && !f->text.empty()) {
                // Remove one whole UTF-8 code point.
                size_t n = f->text.size() - 1;
                while (n > 0 && (static_cast<unsigned char>(f->text[n]) & 0xC0) == 0x80) --n;
                // For "aé", bytes 61 C3 A9, n starts at 2, skips the continuation byte A9 and
                // stops at 1, leaving "a".
                f->text.erase(n);
            }
            if (!w.input().text().empty()) f->type(w.input().text());
            // Comes last, so text arriving in the same frame as Return still reaches the field.
            if (w.input().getKeyDown(Key::Return)) focus(nullptr);
        }
    }
}

void PointerRouter::down(World& w, const PointerEvent& e) {
    GameObject* g = hit_ ? hit_(w, e.position) : nullptr;
    Capture c;
    if (g) {
        if (auto* b = onSelfOrAncestor<Button>(g); b && b->usable()) {
            c.button = b->ref<Button>();
            b->pointerDown();
        }
        if (auto* t = onSelfOrAncestor<EventTrigger>(g); t && t->isActiveAndEnabled()) {
            c.trigger = t->ref<EventTrigger>();
            if (t->onPointerDown) t->onPointerDown(e.position);
        }
    }
    auto* field = g ? onSelfOrAncestor<InputField>(g) : nullptr;
    // A press anywhere else, or on a field that is not interactable, ends typing.
    focus(field && field->interactable ? field : nullptr);
    captures_[e.id] = std::move(c);
}

void PointerRouter::drag(const PointerEvent& e) {
    auto it = captures_.find(e.id);
    if (it == captures_.end()) return;
    if (auto* t = it->second.trigger.get(); t && t->onDrag) t->onDrag(e.position);
}

void PointerRouter::up(World& w, const PointerEvent& e) {
    auto it = captures_.find(e.id);
    if (it == captures_.end()) return;
    Capture c = std::move(it->second);
    // Removed before any callback runs, so the handlers below work on a local copy.
    captures_.erase(it);
    if (auto* t = c.trigger.get(); t && t->onPointerUp) t->onPointerUp(e.position);
    if (auto* b = c.button.get()) {
        GameObject* g = hit_ ? hit_(w, e.position) : nullptr;
        bool inside = g && onSelfOrAncestor<Button>(g) == b;
        b->pointerUp();
        if (inside) b->click();  // released over the button it was pressed on
    }
}

void PointerRouter::focus(InputField* f) {
    auto* old = focused_.get();
    // Pressing the focused field again does not repeat onTyping.
    if (old == f) return;
    if (old) old->focused = false;
    focused_ = refTo(f);
    if (f) f->focused = true;
    if (onTyping) onTyping(f != nullptr);
}

void registerPointerTypes() { typeOf<EventTrigger>(); }

}  // namespace engine
