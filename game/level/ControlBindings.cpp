/*
 * Holds the player's control table: for each action a row of slots, keyboard keys first, then pad
 * or joystick inputs. of() creates the table on first use and load() lays the stored preferences
 * over the shipped defaults; set() and resetToDefaults() change rows and write them back through
 * store(). keysFor() translates a physical key into the engine keys its actions stand for, and
 * axisValue() turns a raw axis reading into 0..1. Separately, each fixed step compares the driven
 * bus with its state one step earlier to decide when the pad should rumble.
 */
#include "game/level/ControlBindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/log.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

namespace {

using engine::Key;
using K = Binding::Kind;

// Key positions (USB HID usage ids, the same numbers as SDL's scancodes).
enum Hid : int {
    kA = 4,
    kC = 6,
    kD = 7,
    kE = 8,
    kF = 9,
    kH = 11,
    kN = 17,
    kR = 21,
    kS = 22,
    kW = 26,
    kReturn = 40,
    kEscape = 41,
    kBackspace = 42,
    kTab = 43,
    kSpace = 44,
    kF11 = 68,
    kRight = 79,
    kLeft = 80,
    kDown = 81,
    kUp = 82,
    kKeypadEnter = 88,
    kLeftCtrl = 224,
    kRightCtrl = 228,
    kAcBack = 270,
};
// Game-controller buttons and axes, numbered as SDL numbers them.
enum PadButton : int {
    bA,
    bB,
    bX,
    bY,
    bBack,
    bGuide,
    bStart,
    bLStick,
    bRStick,
    bLB,
    bRB,
    bUp,
    bDown,
    bLeft,
    bRight
};
enum PadAxis : int { aLeftX, aLeftY, aRightX, aRightY, aLeftTrigger, aRightTrigger };

constexpr Binding key(int sc) { return {K::Key, sc, 0}; }
constexpr Binding pad(int b) { return {K::PadButton, b, 0}; }
constexpr Binding padAxis(int a, char dir) { return {K::PadAxis, a, dir}; }

// Indexed directly by Action, so the rows must stay in the enum's order. The two keys go with the
// two key slots: on Throttle, slot 0 reports Key::Up and slot 1 Key::W. Actions with a single
// engine key repeat it, so a key bound to either slot reports the same one.
const ActionInfo kActions[kActionCount] = {
    {Action::Throttle, "Throttle", "Throttle", {Key::Up, Key::W}, true, engine::Axis::Throttle},
    {Action::BrakeReverse, "BrakeReverse", "Brake / reverse", {Key::Down, Key::S}, true, engine::Axis::Brake},
    {Action::SteerLeft, "SteerLeft", "Steer left", {Key::Left, Key::A}, true, engine::Axis::Steer},
    {Action::SteerRight, "SteerRight", "Steer right", {Key::Right, Key::D}, true, engine::Axis::Steer},
    {Action::Handbrake, "Handbrake", "Handbrake", {Key::Space, Key::Space}, false, {}},
    {Action::ReverseGear, "ReverseGear", "Reverse gear (hold)", {Key::Control, Key::Control}, false, {}},
    {Action::Nitro, "Nitro", "Nitro", {Key::N, Key::N}, false, {}},
    {Action::ResetRoute, "ResetRoute", "Back to the route", {Key::R, Key::R}, false, {}},
    {Action::Horn, "Horn", "Horn", {Key::H, Key::H}, false, {}},
    {Action::EnterExitBus, "EnterExitBus", "Enter / exit bus", {Key::E, Key::E}, false, {}},
    {Action::Camera, "Camera", "Camera view", {Key::C, Key::C}, false, {}},
    {Action::Confirm, "Confirm", "Confirm / reset bus", {Key::Return, Key::Return}, false, {}},
    {Action::PauseBack, "PauseBack", "Pause / back", {Key::Back, Key::Back}, false, {}},
    {Action::Back, "Back", "Back (menus)", {Key::Back, Key::Back}, false, {}},
    {Action::Screenshot, "Screenshot", "Screenshot", {Key::F, Key::F}, false, {}},
    {Action::Fullscreen, "Fullscreen", "Full screen", {Key::F11, Key::F11}, false, {}},
};

// The preference key of an action's row, such as "BindingThrottle". Renaming an action in kActions
// would therefore orphan the player's stored row.
std::string prefName(Action a) { return "Binding" + std::string(actionInfo(a).name); }

/// A stick's half with a 15 % dead zone, rescaled to reach 1 at the rim.
float stickHalf(int raw, char dir) {
    // The clamp matters at the negative end, where -32768 / 32767 falls just below -1.
    float v = std::clamp(float(raw) / 32767.f, -1.f, 1.f);
    if (dir == '-') v = -v;
    const float dead = 0.15f;
    // The opposite half is negative here and so falls under the dead zone as well. Half deflection
    // gives (0.5 - 0.15) / 0.85, about 0.41, so the value grows from 0 without a step at the edge
    // of the zone.
    return v < dead ? 0.f : (v - dead) / (1 - dead);
}

/// A pedal over the whole range from its resting end, with 5 % of travel before it counts.
float pedal(int raw, char rest) {
    // Maps the full signed range to 0..1. With rest '<' the pedal rests at the low end; with '>'
    // it rests at the high end and the value is turned round. A raw 0 is half travel and gives
    // (0.5 - 0.05) / 0.95, about 0.47.
    float t = (float(raw) + 32768.f) / 65535.f;
    if (rest == '>') t = 1 - t;
    const float dead = 0.05f;
    return std::clamp((t - dead) / (1 - dead), 0.f, 1.f);
}

/// The names SDL gives keys on a US layout, for when no window tells the player's own.
std::string usKeyName(int sc) {
    if (sc >= 4 && sc <= 29) return std::string(1, char('A' + sc - 4));
    if (sc >= 30 && sc <= 38) return std::string(1, char('1' + sc - 30));
    // The digit row runs 1 to 9 and then 0, so 0 cannot come from the arithmetic above.
    if (sc == 39) return "0";
    if (sc >= 58 && sc <= 69) return fmt::format("F{}", sc - 57);
    switch (sc) {
        case kReturn:
            return "Return";
        case kEscape:
            return "Escape";
        case kBackspace:
            return "Backspace";
        case kTab:
            return "Tab";
        case kSpace:
            return "Space";
        case kRight:
            return "Right";
        case kLeft:
            return "Left";
        case kDown:
            return "Down";
        case kUp:
            return "Up";
        case kKeypadEnter:
            return "Keypad Enter";
        case kLeftCtrl:
            return "Left Ctrl";
        case kRightCtrl:
            return "Right Ctrl";
        case 225:
            return "Left Shift";
        case 229:
            return "Right Shift";
        case 226:
            return "Left Alt";
        case 230:
            return "Right Alt";
        case kAcBack:
            return "AC Back";
        default:
            return fmt::format("Key {}", sc);
    }
}

std::string padButtonName(int b) {
    static const char* names[] = {"A",     "B",        "X",          "Y",           "Back",
                                  "Guide", "Start",    "Left stick", "Right stick", "LB",
                                  "RB",    "D-pad up", "D-pad down", "D-pad left",  "D-pad right"};
    // The list follows PadButton's order. Buttons past its end are counted from one, so index 15
    // reads "Button 16".
    if (b >= 0 && b < int(std::size(names))) return names[b];
    return fmt::format("Button {}", b + 1);
}

std::string padAxisName(int a, char dir) {
    const bool minus = dir == '-';
    switch (a) {
        case aLeftX:
            return minus ? "Left stick left" : "Left stick right";
        // Stick y axes grow downwards, so minus is up.
        case aLeftY:
            return minus ? "Left stick up" : "Left stick down";
        case aRightX:
            return minus ? "Right stick left" : "Right stick right";
        case aRightY:
            return minus ? "Right stick up" : "Right stick down";
        case aLeftTrigger:
            return "Left trigger";
        case aRightTrigger:
            return "Right trigger";
        default:
            return fmt::format("Axis {} {}", a + 1, dir);
    }
}

}  // namespace

const ActionInfo& actionInfo(Action a) { return kActions[std::size_t(a)]; }

// Slots 0 and 1 take keys, 2 and 3 pad inputs; an empty pair of braces is an unbound slot. load()
// and set() enforce the same split, so a default placed on the wrong side could be stored but
// would be refused when read back.
ActionBindings defaultBindings(Action a) {
    switch (a) {
        case Action::Throttle:
            return {key(kUp), key(kW), padAxis(aRightTrigger, '+'), pad(bUp)};
        case Action::BrakeReverse:
            return {key(kDown), key(kS), padAxis(aLeftTrigger, '+'), pad(bDown)};
        case Action::SteerLeft:
            return {key(kLeft), key(kA), padAxis(aLeftX, '-'), pad(bLeft)};
        case Action::SteerRight:
            return {key(kRight), key(kD), padAxis(aLeftX, '+'), pad(bRight)};
        case Action::Handbrake:
            return {key(kSpace), {}, pad(bRB), {}};
        case Action::ReverseGear:
            return {key(kLeftCtrl), key(kRightCtrl), {}, {}};
        case Action::Nitro:
            return {key(kN), {}, pad(bX), {}};
        case Action::ResetRoute:
            return {key(kR), {}, pad(bBack), {}};
        case Action::Horn:
            return {key(kH), {}, pad(bLB), {}};
        case Action::EnterExitBus:
            return {key(kE), {}, pad(bLStick), {}};
        case Action::Camera:
            return {key(kC), {}, pad(bY), {}};
        case Action::Confirm:
            return {key(kReturn), key(kKeypadEnter), pad(bA), {}};
        case Action::PauseBack:
            return {key(kEscape), key(kAcBack), pad(bStart), {}};
        case Action::Back:
            // No key of its own: keysFor() already reports both Back and Escape for the keys of
            // PauseBack.
            return {Binding{}, Binding{}, pad(bB), Binding{}};
        case Action::Screenshot:
            return {key(kF), {}, {}, {}};
        case Action::Fullscreen:
            return {key(kF11), {}, {}, {}};
        case Action::Count:
            break;
    }
    return {};
}

// The reverse of the shipped table: finds the physical key that stands for an engine key by
// default, whatever the player has bound since. Key::W is slot 1 of Throttle and gives 26;
// Key::Control matches slot 0 of ReverseGear first and gives the left Ctrl, 224. The switch
// answers for keys such as Tab that no default row contains. Returns -1 if nothing matches.
int shippedScancode(engine::Key k) {
    switch (k) {
        case Key::Back:
        case Key::Escape:
            return kEscape;
        case Key::Tab:
            return kTab;
        case Key::Backspace:
            return kBackspace;
        default:
            break;
    }
    for (int i = 0; i < kActionCount; ++i)
        for (int slot = 0; slot < kKeySlots; ++slot) {
            const Binding b = defaultBindings(Action(i))[std::size_t(slot)];
            // The kind test skips unbound slots, whose engine key in kActions is just a repeat of
            // the first.
            if (b.kind == K::Key && kActions[i].keys[slot] == k) return b.index;
        }
    return -1;
}

// set() refuses these keys for any action, PauseBack included. Once its shipped Escape has been
// replaced, resetToDefaults() brings it back.
bool reservedKey(int scancode) { return scancode == kEscape || scancode == kBackspace || scancode == kTab; }

// The stored form: a letter for the kind, the index, and for axes and hats a direction. The
// default Throttle row is "k82,k26,a5+,b11". parse() must accept whatever is written here, so the
// two change together.
std::string Binding::text() const {
    switch (kind) {
        case K::None:
            return "";
        case K::Key:
            return fmt::format("k{}", index);
        case K::PadButton:
            return fmt::format("b{}", index);
        case K::PadAxis:
            return fmt::format("a{}{}", index, dir);
        case K::JoyButton:
            return fmt::format("j{}", index);
        case K::JoyAxis:
            return fmt::format("x{}{}", index, dir);
        case K::JoyHat:
            return fmt::format("h{}{}", index, dir);
    }
    return "";
}

// An empty string is a valid unbound slot; nullopt means the text could not be read. A non-empty
// dirs both marks a kind that ends in a direction and lists the characters allowed there.
std::optional<Binding> Binding::parse(std::string_view s) {
    if (s.empty()) return Binding{};
    Binding b;
    std::string_view dirs;
    switch (s[0]) {
        case 'k':
            b.kind = K::Key;
            break;
        case 'b':
            b.kind = K::PadButton;
            break;
        case 'a':
            b.kind = K::PadAxis, dirs = "+-";
            break;
        case 'j':
            b.kind = K::JoyButton;
            break;
        case 'x':
            b.kind = K::JoyAxis, dirs = "+-<>";
            break;
        case 'h':
            b.kind = K::JoyHat, dirs = "udlr";
            break;
        default:
            return std::nullopt;
    }
    const char* first = s.data() + 1;
    // Leaves the direction out of the number: in "a5+" just the 5 is parsed. "a5" has nothing left
    // between the two ends and is refused on the next line.
    const char* last = s.data() + s.size() - (dirs.empty() ? 0 : 1);
    if (first >= last) return std::nullopt;
    auto [end, ec] = std::from_chars(first, last, b.index);
    // end must reach last, or "k26z" would pass as 26. from_chars accepts a minus sign, hence the
    // check for negative values.
    if (ec != std::errc{} || end != last || b.index < 0 || b.index > 511) return std::nullopt;
    if (!dirs.empty()) {
        b.dir = s.back();
        if (dirs.find(b.dir) == std::string_view::npos) return std::nullopt;
    }
    return b;
}

// Gives how far the bound half or pedal is pressed, 0 to 1. Buttons, keys and hats have no travel
// and give 0.
float axisValue(const Binding& b, int raw) {
    if (b.kind == K::PadAxis) {
        if (b.index == aLeftTrigger || b.index == aRightTrigger)
            return std::clamp(float(raw) / 32767.f, 0.f, 1.f);  // a trigger rests at 0
        return stickHalf(raw, b.dir);
    }
    if (b.kind == K::JoyAxis) return b.dir == '<' || b.dir == '>' ? pedal(raw, b.dir) : stickHalf(raw, b.dir);
    return 0;
}

ControlBindings& ControlBindings::of(engine::World& w) {
    if (auto* b = w.system<ControlBindings>()) return *b;
    auto b = std::make_shared<ControlBindings>();
    // Loaded before it joins the world, so the table is filled by the time others can find it. The
    // plain pointer is taken before the move empties b.
    b->load(w);
    auto* raw = b.get();
    w.addSystem(std::move(b));
    return *raw;
}

void ControlBindings::load(engine::World& w) {
    for (int i = 0; i < kActionCount; ++i) {
        const Action a = Action(i);
        // The defaults go in first, so each early continue below leaves a complete row.
        table_[std::size_t(i)] = defaultBindings(a);
        auto* p = w.services.prefs;
        if (!p || !p->kindOf(prefName(a))) continue;
        // "slot,slot,slot,slot"; anything unreadable keeps the whole action as shipped.
        const std::string stored = p->getString(prefName(a), "");
        // Parsed into a separate row and copied over at the end, so a fault in the last slot
        // cannot leave a half-read mixture in the table.
        ActionBindings read{};
        std::size_t from = 0;
        int slot = 0;
        bool ok = true;
        for (; slot < kSlots && ok; ++slot) {
            const std::size_t comma = stored.find(',', from);
            const std::string_view part = std::string_view(stored).substr(
                from, comma == std::string::npos ? std::string::npos : comma - from);
            auto b = Binding::parse(part);
            // An unbound slot is fine anywhere; otherwise keys belong in the key slots and other
            // inputs in the rest.
            ok = b && (b->kind == K::None || (slot < kKeySlots) == (b->kind == K::Key));
            if (ok) read[std::size_t(slot)] = *b;
            if (comma == std::string::npos) {
                // The break skips the loop's own increment, so the last part is counted here.
                // "k82,k26" ends with slot at 2 and is refused, while ",,," has four empty parts
                // and is accepted as an action with nothing bound.
                ++slot;
                break;
            }
            from = comma + 1;
        }
        if (!ok || slot != kSlots) {
            engine::Log::engine("controls: " + prefName(a) + " holds \"" + stored +
                                "\", which is not a binding; " + "using the default");
            continue;
        }
        table_[std::size_t(i)] = read;
    }
}

void ControlBindings::store(engine::World& w, Action a) {
    auto* p = w.services.prefs;
    // Without a preference store the change still holds in the table for this run.
    if (!p) return;
    std::string s;
    for (int slot = 0; slot < kSlots; ++slot) s += (slot ? "," : "") + bindings(a)[std::size_t(slot)].text();
    p->setString(prefName(a), s);
}

// Returns false and changes nothing if the slot is out of range, the input is of the wrong kind
// for it, or the key is reserved. Sharing an input with another action is allowed here;
// conflicts() reports it.
bool ControlBindings::set(engine::World& w, Action a, int slot, Binding b) {
    if (slot < 0 || slot >= kSlots) return false;
    if (b.kind != K::None && (slot < kKeySlots) != (b.kind == K::Key)) return false;
    if (b.kind == K::Key && reservedKey(b.index)) return false;
    table_[std::size_t(a)][std::size_t(slot)] = b;
    store(w, a);
    return true;
}

// Writes the default rows out instead of removing the stored ones, so a player who has reset keeps
// these values even if defaultBindings() changes later.
void ControlBindings::resetToDefaults(engine::World& w) {
    for (int i = 0; i < kActionCount; ++i) {
        table_[std::size_t(i)] = defaultBindings(Action(i));
        store(w, Action(i));
    }
}

// One physical key may serve several actions, so the result is a list, with each engine key in it
// once. With the default table 41 gives Back and Escape, and 88, the keypad's Enter, gives Return.
// Empty if the key is not bound.
std::vector<engine::Key> ControlBindings::keysFor(int scancode) const {
    std::vector<engine::Key> out;
    auto add = [&](Key k) {
        if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    };
    for (int i = 0; i < kActionCount; ++i)
        for (int slot = 0; slot < kKeySlots; ++slot) {
            const Binding& b = table_[std::size_t(i)][std::size_t(slot)];
            if (b.kind != K::Key || b.index != scancode) continue;
            add(kActions[i].keys[slot]);
            if (Action(i) == Action::PauseBack) add(Key::Escape);  // pauses a level, goes back in menus
        }
    return out;
}

// Lists the other actions that use the same input, each once and in enum order. The slot is used
// as an index unchecked and must be in range.
std::vector<Action> ControlBindings::conflicts(Action a, int slot) const {
    std::vector<Action> out;
    const Binding& mine = bindings(a)[std::size_t(slot)];
    // Without this, an unbound slot would clash with each other unbound slot.
    if (mine.kind == K::None) return out;
    for (int i = 0; i < kActionCount; ++i)
        for (int s = 0; s < kSlots; ++s) {
            if (Action(i) == a && s == slot) continue;
            if (table_[std::size_t(i)][std::size_t(s)] == mine && Action(i) != a) {
                out.push_back(Action(i));
                break;
            }
        }
    return out;
}

std::string ControlBindings::name(const Binding& b) const {
    switch (b.kind) {
        case K::None:
            return "-";
        case K::Key: {
            std::string n = keyNames ? keyNames(b.index) : std::string();
            // The hook may be unset or have no name for the key; both cases fall back to the US
            // layout.
            return n.empty() ? usKeyName(b.index) : n;
        }
        case K::PadButton:
            return padButtonName(b.index);
        case K::PadAxis:
            return padAxisName(b.index, b.dir);
        case K::JoyButton:
            return fmt::format("Button {}", b.index + 1);
        case K::JoyAxis:
            // A pedal uses the axis's whole travel, so its name carries no direction.
            return b.dir == '<' || b.dir == '>' ? fmt::format("Axis {}", b.index + 1)
                                                : fmt::format("Axis {} {}", b.index + 1, b.dir);
        case K::JoyHat: {
            const char* d = b.dir == 'u' ? "up" : b.dir == 'd' ? "down" : b.dir == 'l' ? "left" : "right";
            return fmt::format("Hat {} {}", b.index + 1, d);
        }
    }
    return "-";
}

bool rumbleOn(engine::World& w) { return readPref(w, keys::Rumble) != 0; }

// Silent without a motor or with the preference off. Strengths are clamped to 0..1 and the
// duration is at least 1 ms, so callers may pass raw results.
void ControlBindings::rumble(engine::World& w, float low, float high, int ms) {
    if (!rumbleMotor || !rumbleOn(w)) return;
    rumbleMotor(std::clamp(low, 0.f, 1.f), std::clamp(high, 0.f, 1.f), std::max(ms, 1));
}

void ControlBindings::onFixedStep(engine::World& w, float dt) {
    if (!rumbleMotor || dt <= 0) return;  // no pad to play it: nothing to watch
    // The bus the player drives: the vehicle manager's current one.
    // Looked for once a scene (a walk over the scene), kept by reference.
    if (!managerSought_) {
        // Set before the search, so a scene without a manager is not walked again at each step.
        managerSought_ = true;
        if (auto* m = w.findObjectOfType<engine::VehicleManager>()) manager_ = m->ref<engine::Component>();
    }
    engine::VehicleController* car = nullptr;
    if (auto* m = static_cast<engine::VehicleManager*>(manager_.get()))
        if (auto* c = m->currentVehicle(); c && c->isActiveAndEnabled()) car = c;
    auto* body = car ? car->gameObject().getComponent<engine::Rigidbody>() : nullptr;
    if (!body) {
        // Forgets the last state, so a bus that appears later is not compared with an old place
        // and speed.
        bus_ = {};
        return;
    }
    const engine::Vec3 v = body->velocity(), p = car->gameObject().transform().position();
    auto& physics = engine::PhysicsSystem::of(w).physics();
    int grounded = 0;
    const int wheels = physics.wheelCount(car->vehicle());
    for (int i = 0; i < wheels; ++i) grounded += physics.wheelState(car->vehicle(), i).onGround ? 1 : 0;
    // Compares with the previous step only for the same bus; a change of bus merely records its
    // state below.
    if (bus_.seen && bus_.controller == car) {
        const float jump = glm::length(p - bus_.position);
        // A difference of speeds, not of velocity vectors, so turning at a steady speed does not
        // count as a hit.
        const float drop = glm::length(bus_.velocity) - glm::length(v);
        // A jump of place is a reset or a placement, not a hit.
        const bool moved = jump < glm::length(bus_.velocity) * dt + 1.f;
        // airborne still holds the time up to the previous step, because it is updated after this
        // test. One second in the air gives a strength of 0.7, and two or more seconds give 1.
        if (moved && grounded >= 2 && bus_.airborne >= 0.3f) {
            // A landing: back on the wheels after 0.3 s or more in the air.
            const float s = std::clamp(0.4f + bus_.airborne * 0.3f, 0.4f, 1.f);
            rumble(w, s, s, 300);
        } else if (moved && drop > 2.5f && grounded > 0) {
            // A hit: the speed falls by over 2.5 m/s in one step (a full brake takes off 0.12).
            const float s = std::clamp(drop / 10.f, 0.3f, 1.f);
            rumble(w, s, s * 0.6f, 250);
        }
    }
    // A single wheel on the ground ends the flight. This and the lines below must come after the
    // comparison, which needs the old values.
    bus_.airborne = grounded == 0 ? bus_.airborne + dt : 0.f;
    bus_.controller = car;
    bus_.velocity = v;
    bus_.position = p;
    bus_.seen = true;
}

}  // namespace game
