#pragma once
// Which key, pad button or stick drives each of the player's actions, kept in the preference store
// under "Binding" + the action's name (one string per action, read with its default, so a store
// from before the Controls screen plays exactly as it did).
//
// Keys are physical positions (USB HID usage ids, which are SDL's scancodes), so a binding made on
// one layout stays on the same key under another; the name shown for a key comes from the player's
// layout through `keyNames`, which the window sets. Each action has two key slots and two pad
// slots. A pad slot holds a game-controller button or axis half (pads SDL has a mapping for) or a
// plain joystick's button, axis or hat (wheels, pedals and sticks SDL does not map).
//
// The window's event loop turns device events into the game's keys and axes through `keysFor`,
// `padValues` and friends; the Controls screen rebinds by asking the window for the next key or
// pad input (`beginCapture`). The same system asks the pads to rumble when the player's bus hits
// something or lands a jump (through `rumbleMotor`, unless "Rumble" is off).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/input.hpp"
#include "engine/core/world.hpp"

namespace game {

enum class Action {
    Throttle,
    BrakeReverse,
    SteerLeft,
    SteerRight,
    Handbrake,
    ReverseGear,
    Nitro,
    ResetRoute,
    Horn,
    EnterExitBus,
    Camera,
    Confirm,
    PauseBack,
    Back,
    Screenshot,
    Fullscreen,
    Count
};
inline constexpr int kActionCount = int(Action::Count);

/// One input a slot can hold.
struct Binding {
    enum class Kind : std::uint8_t {
        None,
        Key,        ///< keyboard scancode `index`
        PadButton,  ///< game-controller button `index`
        PadAxis,    ///< game-controller axis `index`, the half `dir` ('+' or '-')
        JoyButton,  ///< plain joystick button `index`
        JoyAxis,    ///< plain joystick axis `index`: '+'/'-' a half from the centre; '<' a pedal
                    ///< resting at the low end, '>' one resting at the high end
        JoyHat,     ///< plain joystick hat `index`, direction `dir` ('u', 'd', 'l', 'r')
    };
    Kind kind = Kind::None;
    int index = 0;
    char dir = 0;

    bool isPad() const { return kind != Kind::None && kind != Kind::Key; }
    bool operator==(const Binding&) const = default;
    /// "k26", "b0", "a5+", "j3", "x1<", "h0u"; "" for none.
    std::string text() const;
    /// The inverse of text(); nullopt for anything else.
    static std::optional<Binding> parse(std::string_view s);
};

inline constexpr int kKeySlots = 2, kPadSlots = 2, kSlots = kKeySlots + kPadSlots;
using ActionBindings = std::array<Binding, kSlots>;  // key, key, pad, pad

struct ActionInfo {
    Action action;
    std::string_view name;   ///< the preference key's suffix ("Throttle")
    std::string_view label;  ///< what the Controls screen calls it (translated)
    engine::Key keys[2];     ///< the game keys a key or pad button in slot 1 and slot 2 press
    bool analog;             ///< a stick or pedal on it drives the axis below, not a key
    engine::Axis axis;
};
const ActionInfo& actionInfo(Action a);

/// The bindings as shipped.
ActionBindings defaultBindings(Action a);

/// Keys the Controls screen keeps for itself while it waits for a key: Esc cancels, Backspace
/// clears the slot. Tab stays the focus key. None of them can be bound.
bool reservedKey(int scancode);

/// The key position that presses game key `k` as shipped (Esc for Back, Return for Return...);
/// -1 for none. For runs without a window, where the game's keys come without positions.
int shippedScancode(engine::Key k);

/// What a pad input reads as, 0..1, for a binding of it. `raw` is SDL's -32768..32767.
float axisValue(const Binding& b, int raw);

/// An action's analogue value from what the pads hold (0..1), for the driving actions.
struct PadAxes {
    float steer = 0, throttle = 0, brake = 0;
};

class ControlBindings : public engine::System {
  public:
    /// The world's bindings, added (defaults, then the store) on first use.
    static ControlBindings& of(engine::World& w);

    /// Reads every action from the store (missing or unreadable ones: defaults).
    void load(engine::World& w);
    const ActionBindings& bindings(Action a) const { return table_[std::size_t(a)]; }
    /// Sets one slot, stores the action's bindings; a slot of the other kind is refused.
    bool set(engine::World& w, Action a, int slot, Binding b);
    /// Every action back to its defaults (stored as such).
    void resetToDefaults(engine::World& w);

    /// The game keys a key press at `scancode` stands for (in slot order; none when unbound).
    std::vector<engine::Key> keysFor(int scancode) const;
    /// The actions another slot also holds `b` in (a conflict), other than (a, slot).
    std::vector<Action> conflicts(Action a, int slot) const;

    // --- capture: the Controls screen waits for the next key or pad input
    struct Capture {
        Action action;
        int slot;
    };
    void beginCapture(Action a, int slot) { capture_ = Capture{a, slot}, captured_.reset(); }
    void endCapture() { capture_.reset(); }
    std::optional<Capture> capturing() const { return capture_; }
    /// The window hands over what was pressed (a key for a key slot, a pad input for a pad slot);
    /// Esc comes as a Key binding of its scancode and cancels, Backspace clears.
    void offer(const Binding& b) {
        if (capture_ && !captured_) captured_ = b;
    }
    std::optional<Binding> takeCaptured() {
        auto b = captured_;
        captured_.reset();
        return b;
    }

    // --- names
    /// A key's name on the player's layout ("Z" for the W position on AZERTY); set by the window.
    std::function<std::string(int scancode)> keyNames;
    /// What a slot shows: the key's name, a pad input's ("A", "Right trigger", "Axis 2 +"), or "-".
    std::string name(const Binding& b) const;

    // --- rumble
    /// Plays a rumble on every connected pad: low and high motor strength 0..1, for `ms`. Set by
    /// the window; tests put a recorder here.
    std::function<void(float low, float high, int ms)> rumbleMotor;
    /// Asks for a rumble unless the player turned it off ("Rumble" 0) or no pad is there to play it.
    void rumble(engine::World& w, float low, float high, int ms);

    /// Watches the player's bus each physics step: a sudden stop is a hit, touching down after
    /// a flight is a landing; each asks for a rumble.
    void onFixedStep(engine::World& w, float dt) override;
    void onSceneUnload(engine::World&) override {
        bus_ = {};
        manager_ = {};
        managerSought_ = false;
    }

  private:
    std::array<ActionBindings, kActionCount> table_{};
    std::optional<Capture> capture_;
    std::optional<Binding> captured_;
    void store(engine::World& w, Action a);
    engine::Ref<engine::Component> manager_;  // the scene's vehicle manager
    bool managerSought_ = false;
    // The bus as last seen by the rumble watch.
    struct BusWatch {
        const void* controller = nullptr;
        engine::Vec3 velocity{}, position{};
        float airborne = 0;  // seconds with no wheel on the ground
        bool seen = false;
    } bus_;
};

/// The "Rumble" setting: 1 on (default), 0 off.
bool rumbleOn(engine::World& w);

}  // namespace game
