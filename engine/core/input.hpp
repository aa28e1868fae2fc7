#pragma once
// Keys and pointers as the game sees them in one frame. The platform layer (or the scenario
// runner) queues events; the World moves them into the frame's state during the input phase.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.hpp"

namespace engine {

enum class Key {
    Back,
    F,
    Return,
    Control,
    Space,
    W,
    A,
    S,
    D,
    Up,
    Down,
    Left,
    Right,
    Escape,
    Backspace,
    F11,
    N,
    C,
    R,
    Tab,
    H,
    E,
    Count
};

/// The key's name as a keyboard shows it, in English ("Space", "Left arrow", "F11"). The names are
/// message ids of the game's catalogues, so a label showing one reads in the player's language
/// like any other text; code that builds a hint itself translates it with Languages::translate.
std::string_view keyName(Key k);

/// Analogue controls of a gamepad, as the platform layer last read them.
enum class Axis {
    Steer,     ///< left stick across, -1 left .. 1 right (dead zone removed)
    Throttle,  ///< right trigger, 0 .. 1
    Brake,     ///< left trigger, 0 .. 1
};

/// What the operating system tells the app about its life: on a phone, SDL's application events
/// (another app came to the front and went away again, the system is short of memory, the app is
/// being closed). The app's loop acts on them before the frame (app/app.cpp: AppLifecycle).
enum class AppEvent { Background, Foreground, LowMemory, Terminating };

struct PointerEvent {
    enum class Phase { Down, Drag, Up } phase = Phase::Down;
    int id = 0;     // finger or mouse button
    Vec2 position;  // in canvas reference units (1280x720), y down
};

class Input {
  public:
    /// True in the frame in which the key went down.
    bool getKeyDown(Key k) const { return (down_ & bit(k)) != 0; }
    /// True while the key is held.
    bool getKey(Key k) const { return (held_ & bit(k)) != 0; }

    void queueKeyDown(Key k) { queuedDown_.push_back(k); }
    void queueKeyUp(Key k) { queuedUp_.push_back(k); }
    /// A press for exactly one frame (scenario "key").
    void queueKeyTap(Key k) {
        queuedDown_.push_back(k);
        tapped_.push_back(k);
    }
    void queuePointer(const PointerEvent& e) { queuedPointers_.push_back(e); }
    /// Takes back this frame's press of `k` (a UI control used it), so later readers do not see it.
    void consumeKeyDown(Key k) { down_ &= ~bit(k); }

    /// Gamepad axes; 0 without a pad.
    float axis(Axis a) const { return axes_[int(a)]; }
    void setAxis(Axis a, float v) {
        axes_[int(a)] = v;
        if (v > 0.5f || v < -0.5f) lastTouch_ = false;  // a stick or trigger pushed well in
    }
    /// Whether the player's last input was a touch (or the mouse) rather than a key or the pad;
    /// true until either is used, as on a phone.
    bool lastInputWasTouch() const { return lastTouch_; }

    /// Whether the window has the player's attention (not unfocused, minimised or backgrounded).
    bool hasFocus() const { return focused_; }
    /// True in the frame in which the window lost or regained focus.
    bool focusLost() const { return focusLost_; }
    bool focusGained() const { return focusGained_; }
    void queueFocus(bool focused) { queuedFocus_.push_back(focused); }

    void queueAppEvent(AppEvent e) { appEvents_.push_back(e); }
    /// The application events queued since the last call, in order, for the app's loop.
    std::vector<AppEvent> takeAppEvents() {
        std::vector<AppEvent> out;
        out.swap(appEvents_);
        return out;
    }

    /// Text typed this frame (UTF-8), for the focused input field.
    const std::string& text() const { return text_; }
    void queueText(const std::string& t) { queuedText_ += t; }

    /// Pointer events of this frame, in order.
    const std::vector<PointerEvent>& pointers() const { return pointers_; }

    /// Something on screen steers by the arrow keys (the walking joystick): claimed by it in each
    /// frame it is live, so in the next frame the arrows do not also move the UI's focus ring.
    void claimArrows() { arrowsClaimed_ = true; }
    bool arrowsClaimed() const { return arrowsClaimedLastFrame_; }

    /// Called by the World at the start of the input phase.
    void beginFrame();

  private:
    static_assert(int(Key::Count) <= 32, "keys are kept as bits of one word");
    static std::uint32_t bit(Key k) { return std::uint32_t(1) << int(k); }
    std::uint32_t down_ = 0, held_ = 0;  // bit per key
    std::vector<Key> queuedDown_, queuedUp_, tapped_, releaseNext_;
    std::vector<PointerEvent> queuedPointers_, pointers_;
    std::string text_, queuedText_;
    float axes_[3] = {0, 0, 0};
    bool focused_ = true, focusLost_ = false, focusGained_ = false;
    bool lastTouch_ = true;
    bool arrowsClaimed_ = false, arrowsClaimedLastFrame_ = false;
    std::vector<bool> queuedFocus_;
    std::vector<AppEvent> appEvents_;
};

}  // namespace engine
