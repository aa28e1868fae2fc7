/*
 * Runs the rebinding screen as a small state machine whose state, the slot waiting for an input,
 * is held by ControlBindings and not here. SlotClicked starts or ends the wait; update then polls
 * for the captured input and stores it, clears the slot, gives up or keeps waiting. The labels
 * carry no state of their own: showValues rebuilds them from the bindings after a change. Opening,
 * closing and resetting each end a pending wait.
 */
#include "game/screens/ControlsScript.hpp"

#include <fmt/format.h>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/ControlBindings.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

namespace {

const engine::Color kPlain{1, 1, 1, 1};
const engine::Color kConflict{1, 0.82f, 0.3f, 1};  // amber; the "!" says it too

// Null when the reference is empty or its object has no Text, so a scene may leave a label out.
engine::Text* textOf(const engine::Ref<engine::GameObject>& r) {
    auto* g = r.get();
    return g ? g->getComponent<engine::Text>() : nullptr;
}

}  // namespace

// The labels are filled while the panel is still hidden, so it never appears with old text.
void ControlsScript::OpenControls() {
    playClick(world());
    ControlBindings::of(world()).endCapture();
    showValues();
    if (auto* p = SettingsPanel.get()) p->setActive(false);
    if (auto* p = ControlsPanel.get()) p->setActive(true);
}

// The wait has to end here: once the panel is hidden update returns early, and nothing in this
// class would take the input or give up.
void ControlsScript::CloseControls() {
    playClick(world());
    ControlBindings::of(world()).endCapture();
    if (auto* p = ControlsPanel.get()) p->setActive(false);
    if (auto* p = SettingsPanel.get()) p->setActive(true);
}

// `index` counts slots across all actions. With four slots each, 6 is action 1 (6 / 4), slot 2 (6
// % 4), its first pad slot. An index out of range is dropped before the click sound.
void ControlsScript::SlotClicked(int index) {
    if (index < 0 || index >= kActionCount * kSlots) return;
    playClick(world());
    auto& b = ControlBindings::of(world());
    const Action a = Action(index / kSlots);
    const int slot = index % kSlots;
    // Pressing the slot that waits again gives up waiting.
    if (auto c = b.capturing(); c && c->action == a && c->slot == slot)
        b.endCapture();
    else
        b.beginCapture(a, slot);
    showValues();
}

// Ends the wait before the reset, so that no slot still reads "..." among the restored names.
void ControlsScript::ResetClicked() {
    playClick(world());
    auto& b = ControlBindings::of(world());
    b.endCapture();
    b.resetToDefaults(world());
    showValues();
}

void ControlsScript::RumbleClicked() {
    playClick(world());
    writePref(world(), keys::Rumble, rumbleOn(world()) ? 0 : 1);
    showValues();
}

void ControlsScript::update() {
    auto* panel = ControlsPanel.get();
    if (!panel || !panel->activeInHierarchy()) return;
    auto& in = world().input();
    auto& b = ControlBindings::of(world());
    const auto capture = b.capturing();
    if (!capture) {
        // Esc or Back closes the screen, back to the settings.
        if (in.getKeyDown(engine::Key::Back) || in.getKeyDown(engine::Key::Escape)) {
            // Consumed before CloseControls, which shows the settings panel again:
            // SettingsScript::update closes that panel on the same keys, and one press could
            // otherwise close both.
            in.consumeKeyDown(engine::Key::Back);
            in.consumeKeyDown(engine::Key::Escape);
            CloseControls();
        }
        return;
    }
    std::optional<Binding> got = b.takeCaptured();
    if (!got) {
        // Game keys while waiting come from a run without a window or a scenario (the window hands
        // over key positions instead and queues no game keys meanwhile): each stands for the key
        // that presses it as shipped.
        for (int k = 0; k < int(engine::Key::Count) && !got; ++k)
            if (in.getKeyDown(engine::Key(k)))
                if (const int sc = shippedScancode(engine::Key(k)); sc >= 0) {
                    // The loop stops at the first hit, so of two keys pressed in one frame the one
                    // with the lower enum value wins. Keys with a negative scancode are passed
                    // over.
                    got = Binding{Binding::Kind::Key, sc, 0};
                    in.consumeKeyDown(engine::Key(k));
                }
    }
    if (!got) return;
    const bool isKey = got->kind == Binding::Kind::Key;
    // A key binding holds a scancode in `index`, hence the comparison by scancode. Escape,
    // Backspace and reserved keys are tested ahead of the storing branch, so this screen cannot
    // bind them.
    const int escape = shippedScancode(engine::Key::Escape),
              backspace = shippedScancode(engine::Key::Backspace);
    if (isKey && got->index == escape) {
        b.endCapture();
    } else if (isKey && got->index == backspace) {
        // An empty Binding is what a cleared slot holds.
        b.set(world(), capture->action, capture->slot, Binding{});
        b.endCapture();
    } else if (isKey && reservedKey(got->index)) {
        return;  // Tab: still waiting
    } else if (isKey == (capture->slot < kKeySlots)) {
        // Reached when the kind of input fits the slot: a key for one of the first kKeySlots
        // slots, a pad input for a later one.
        b.set(world(), capture->action, capture->slot, *got);
        b.endCapture();
    } else {
        return;  // a pad input for a key slot or the other way round: still waiting
    }
    // The press that answered is not also the game's (a Return does not press the slot again).
    in.consumeKeyDown(engine::Key::Return);
    in.consumeKeyDown(engine::Key::Back);
    in.consumeKeyDown(engine::Key::Escape);
    showValues();
}

void ControlsScript::showValues() {
    auto& b = ControlBindings::of(world());
    const auto capture = b.capturing();
    bool anyConflict = false;
    for (int i = 0; i < kActionCount; ++i)
        for (int slot = 0; slot < kSlots; ++slot) {
            const std::size_t at = std::size_t(i * kSlots + slot);
            // A scene may list fewer labels than there are slots. A slot without a label is
            // skipped whole, so its conflict does not count for the status line either.
            if (at >= slotLabels.size()) continue;
            auto* t = textOf(slotLabels[at]);
            if (!t) continue;
            const Action a = Action(i);
            const bool conflict = !b.conflicts(a, slot).empty();
            anyConflict |= conflict;
            if (capture && capture->action == a && capture->slot == slot)
                t->text = "...";
            else
                t->text = (conflict ? "! " : "") + b.name(b.bindings(a)[std::size_t(slot)]);
            // A waiting slot shows "..." without the "!" but keeps the conflict colour.
            t->color = conflict ? kConflict : kPlain;
        }
    // Comes after the loop because `anyConflict` is known only then. A wait takes precedence over
    // the conflict notice.
    if (auto* t = textOf(statusText)) {
        if (capture)
            t->text = std::string(capture->slot < kKeySlots
                                      ? "Press a key for this (Esc: keep it, Backspace: clear it):\n"
                                      : "Press a pad button or move a stick or pedal for this (Esc: keep it, "
                                        "Backspace: clear it):\n") +
                      std::string(actionInfo(capture->action).label);
        else if (anyConflict)
            t->text = "An input marked ! drives two actions.";
        else
            t->text = "Choose a key or pad input to change it.";
    }
    if (auto* t = textOf(rumbleText)) t->text = rumbleOn(world()) ? "Rumble: On" : "Rumble: Off";
}

void ControlsScript::Reflect(engine::TypeBuilder<ControlsScript>& t) {
    t.field("ControlsPanel", &ControlsScript::ControlsPanel)
        .field("SettingsPanel", &ControlsScript::SettingsPanel)
        .field("statusText", &ControlsScript::statusText)
        .field("rumbleText", &ControlsScript::rumbleText)
        .field("slotLabels", &ControlsScript::slotLabels)
        .op("OpenControls", &ControlsScript::OpenControls)
        .op("CloseControls", &ControlsScript::CloseControls)
        .op("SlotClicked", &ControlsScript::SlotClicked)
        .op("ResetClicked", &ControlsScript::ResetClicked)
        .op("RumbleClicked", &ControlsScript::RumbleClicked);
}

}  // namespace game
