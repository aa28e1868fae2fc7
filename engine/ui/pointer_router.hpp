#pragma once
// Routes the frame's pointer events to the UI: a press on a button holds it down, a release over
// the same button clicks it, drags go to the element the press started on, a press on an input
// field focuses it, and typed text goes to the focused field. Several fingers at once are
// tracked by pointer id (steer with one thumb, hold a pedal with the other).
#include <functional>
#include <map>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

/// Pointer handlers registered by code on a graphic (pointer-down, drag, pointer-up), positions in
/// canvas units (1280x720 reference, y down).
class EventTrigger : public Component {
  public:
    static constexpr std::string_view kTypeName = "EventTrigger";
    std::function<void(Vec2)> onPointerDown, onDrag, onPointerUp;
    static void Reflect(TypeBuilder<EventTrigger>&) {}
};

class PointerRouter : public System {
  public:
    /// Returns the topmost UI object under a canvas point, or null.
    using HitTest = std::function<GameObject*(World&, Vec2)>;
    explicit PointerRouter(HitTest hit) : hit_(std::move(hit)) {}

    void onInput(World& world) override;
    InputField* focused() const { return focused_.get(); }
    /// Gives the typing to `f` (null: to no entry), as a press on it would.
    void focusField(InputField* f) { focus(f); }
    /// Called when focus moves to or from an input field (the window starts/stops text input).
    std::function<void(bool typing)> onTyping;

  private:
    struct Capture {
        Ref<Button> button;
        Ref<EventTrigger> trigger;
    };
    void down(World& w, const PointerEvent& e);
    void drag(const PointerEvent& e);
    void up(World& w, const PointerEvent& e);
    void focus(InputField* f);
    HitTest hit_;
    std::map<int, Capture> captures_;
    Ref<InputField> focused_;
};

void registerPointerTypes();

}  // namespace engine
