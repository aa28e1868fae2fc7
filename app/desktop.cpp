#include "app/desktop.hpp"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/world.hpp"
#include "engine/render/ui_focus.hpp"
#include "engine/render/window.hpp"
#include "engine/render/world_render.hpp"
#include "engine/ui/pointer_router.hpp"

// Handed to the spawned process so that xdg-open sees the same session variables, such as the
// display, as the game.
extern char** environ;

namespace app {

using engine::Key;

// Starts the opener and returns at once. Only a failure to start it is logged; whether a browser
// then opens is not observed here.
void DesktopPlatform::launchUrl(const std::string& url) {
    if (!launchOpener) return;
    // The URL was checked to be http(s) without spaces or control characters; it is passed as one
    // argument, so nothing in it can reach a shell.
    pid_t pid;
    // The array must end in a null pointer. The casts only satisfy the spawn call's signature,
    // which takes non-const strings but does not write to them.
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    // posix_spawnp looks the program up in PATH and reports failure through a nonzero return
    // value.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        engine::Log::engine("could not start xdg-open to open a link");
        return;
    }
    // Reap it later without blocking the frame.
    signal(SIGCHLD, SIG_IGN);
}

void DesktopPlatform::onScreenSleep(bool neverSleep) {
    if (!launchOpener) return;  // headless: no display to keep awake
    if (neverSleep)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

namespace {

// The binding table numbers keys and pad inputs as SDL does.
static_assert(SDL_SCANCODE_W == 26 && SDL_SCANCODE_UP == 82 && SDL_SCANCODE_AC_BACK == 270);
static_assert(SDL_CONTROLLER_BUTTON_START == 6 && SDL_CONTROLLER_BUTTON_DPAD_RIGHT == 14);
static_assert(SDL_CONTROLLER_AXIS_LEFTX == 0 && SDL_CONTROLLER_AXIS_TRIGGERRIGHT == 5);

/// Keys that are not the player's to bind: Tab moves the focus, Backspace edits the typing.
bool fixedKey(SDL_Scancode k, Key& out) {
    if (k == SDL_SCANCODE_TAB)
        out = Key::Tab;
    else if (k == SDL_SCANCODE_BACKSPACE)
        out = Key::Backspace;
    else
        return false;
    return true;
}

Uint16 motor(float v) { return Uint16(std::lround(std::clamp(v, 0.f, 1.f) * 65535.f)); }

std::shared_ptr<engine::PointerRouter> makeRouter(std::shared_ptr<engine::render::RenderSystem> rs) {
    // The callback holds the renderer weakly, so the router does not keep it, and the GL objects
    // it owns, alive. Once the renderer is gone a press simply hits nothing.
    std::weak_ptr<engine::render::RenderSystem> weak = rs;
    return std::make_shared<engine::PointerRouter>(
        [weak](engine::World&, engine::Vec2 p) -> engine::GameObject* {
            auto r = weak.lock();
            return r ? r->hitTest(p).object : nullptr;
        });
}

/// Keys and pad move a focus ring over the buttons laid out as the renderer draws them.
/// An entry the focus reaches takes the typing through the router, as a press on it would.
std::shared_ptr<engine::render::UiFocus> makeFocus(std::shared_ptr<engine::render::RenderSystem> rs,
                                                   std::shared_ptr<engine::PointerRouter> router) {
    std::weak_ptr<engine::render::RenderSystem> weak = rs;
    std::weak_ptr<engine::PointerRouter> weakRouter = router;
    return std::make_shared<engine::render::UiFocus>(
        [weak](engine::World& w) {
            auto r = weak.lock();
            return r ? engine::render::layoutUi(w, r->canvas()) : std::vector<engine::render::UiElement>{};
        },
        [weakRouter](engine::InputField* f) {
            if (auto r = weakRouter.lock()) r->focusField(f);
        });
}

}  // namespace

engine::Result<std::shared_ptr<engine::render::RenderSystem>> installHeadlessUi(engine::World& world) {
    auto made = engine::render::RenderSystem::create(nullptr);
    if (!made) return made;
    auto rs = *made;
    auto router = makeRouter(rs);
    world.addSystem(router);
    world.addSystem(makeFocus(rs, router));
    world.addSystem(rs);
    return rs;
}

engine::Result<std::unique_ptr<Desktop>> Desktop::open(engine::World& world,
                                                       const engine::render::WindowOptions& opt) {
    std::unique_ptr<Desktop> d(new Desktop(world));
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers come as touch events only
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // On Android the loop keeps polling while the app is in the background (it then sleeps between
    // frames, see AppLifecycle), so it sees the background event before the app is stopped and
    // saves the player's progress, rather than blocking inside SDL with the event still queued.
    SDL_SetHint(SDL_HINT_ANDROID_BLOCK_ON_PAUSE, "0");
    auto window = engine::render::Window::create(opt);
    if (!window) return engine::fail(window.error());
    d->window_ = std::move(*window);
    auto render = engine::render::RenderSystem::create(d->window_.get());
    if (!render) return engine::fail(render.error());
    d->render_ = *render;
    d->router_ = makeRouter(d->render_);
    d->router_->onTyping = [](bool typing) {
        if (typing)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    };
    SDL_StopTextInput();
    // The router runs in the input phase, before the game's updates; drawing comes last.
    world.addSystem(d->router_);
    world.addSystem(makeFocus(d->render_, d->router_));
    world.addSystem(d->render_);
    d->bindings();  // the key names and the rumble motor go to the game's bindings now
    return d;
}

Desktop::Desktop(engine::World& w) : world_(w) {}

game::ControlBindings& Desktop::bindings() {
    auto& b = game::ControlBindings::of(world_);
    if (!b.keyNames) {
        // Names as the player's layout prints them: the key an event last reported at that place,
        // else what SDL's current keymap has there.
        // The window may close before the world (the app keeps the window longer): the hooks
        // hold a handle this destructor clears rather than the window itself.
        b.keyNames = [self = self_](int scancode) -> std::string {
            SDL_Keycode k = SDLK_UNKNOWN;
            if (Desktop* d = *self)
                if (auto it = d->printed_.find(scancode); it != d->printed_.end()) k = it->second;
            if (k == SDLK_UNKNOWN) k = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
            const char* n = k != SDLK_UNKNOWN ? SDL_GetKeyName(k) : "";
            if (!n || !*n) n = SDL_GetScancodeName(SDL_Scancode(scancode));
            return n ? n : "";
        };
        b.rumbleMotor = [self = self_](float low, float high, int ms) {
            if (Desktop* d = *self) d->rumble(low, high, ms);
        };
    }
    return b;
}

void Desktop::rumble(float low, float high, int ms) {
    for (auto& [id, dev] : devices_) {
        const int r = dev.controller ? SDL_GameControllerRumble(static_cast<SDL_GameController*>(dev.handle),
                                                                motor(low), motor(high), Uint32(ms))
                                     : SDL_JoystickRumble(static_cast<SDL_Joystick*>(dev.handle), motor(low),
                                                          motor(high), Uint32(ms));
        if (rumbleOut) rumbleOut(id, low, high, ms, r == 0);
    }
}

bool Desktop::anyPad() const { return !devices_.empty(); }

void Desktop::startPads(const std::string& dataDir) {
    if (padsStarted_) return;
    padsStarted_ = true;
    // Gamepads are optional: without the subsystem the keyboard and touch still drive. SDL reads
    // SDL_GAMECONTROLLERCONFIG from the environment itself when the subsystem starts.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        engine::Log::engine(std::string("no gamepad support: ") + SDL_GetError());
        return;
    }
    // The player's own mappings, in SDL's gamecontrollerdb.txt format, from the data folder. The
    // devices plugged in at start arrive as events after this, so they see these mappings.
    if (!dataDir.empty()) {
        const std::string db = dataDir + "/gamecontrollerdb.txt";
        if (SDL_RWops* f = SDL_RWFromFile(db.c_str(), "rb")) {
            const int n = SDL_GameControllerAddMappingsFromRW(f, 1);
            if (n < 0)
                engine::Log::engine("gamecontrollerdb.txt: " + std::string(SDL_GetError()));
            else
                engine::Log::engine("gamecontrollerdb.txt: " + std::to_string(n) + " pad mappings");
        }
    }
    // A device already open as a plain joystick that a mapping now covers becomes a pad (SDL
    // announces only the devices it could map when the subsystem started).
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (devices_.count(int(SDL_JoystickGetDeviceInstanceID(i))) && SDL_IsGameController(i)) openPad(i);
}

Desktop::~Desktop() {
    *self_ = nullptr;
    for (auto& [id, dev] : devices_) {
        if (dev.controller)
            SDL_GameControllerClose(static_cast<SDL_GameController*>(dev.handle));
        else
            SDL_JoystickClose(static_cast<SDL_Joystick*>(dev.handle));
    }
    if (render_) render_.reset();
}

void Desktop::openPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) return;
    const int id = int(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
    if (auto it = devices_.find(id); it != devices_.end()) {
        if (it->second.controller) {
            SDL_GameControllerClose(pad);  // already open (added at start and announced again)
            return;
        }
        // Open as a plain joystick until a mapping for it came in: it is a pad now.
        SDL_JoystickClose(static_cast<SDL_Joystick*>(it->second.handle));
        devices_.erase(it);
    }
    Device& d = devices_[id];
    d.controller = true;
    d.handle = pad;
    const char* name = SDL_GameControllerName(pad);
    engine::Log::engine(std::string("gamepad connected: ") + (name ? name : "unnamed"));
}

void Desktop::openJoystick(int deviceIndex) {
    // A device SDL knows as a game controller is opened as one: its own event may have come before
    // the player's mappings were read, or not at all for a device present at start.
    if (SDL_IsGameController(deviceIndex)) {
        openPad(deviceIndex);
        return;
    }
    SDL_Joystick* joy = SDL_JoystickOpen(deviceIndex);
    if (!joy) return;
    const int id = int(SDL_JoystickInstanceID(joy));
    if (devices_.count(id)) {
        SDL_JoystickClose(joy);
        return;
    }
    Device& d = devices_[id];
    d.controller = false;
    d.handle = joy;
    // Where each axis rests, so a pedal is told from a stick when the player assigns it.
    for (int a = 0; a < SDL_JoystickNumAxes(joy); ++a) {
        Sint16 rest = 0;
        if (!SDL_JoystickGetAxisInitialState(joy, a, &rest)) rest = SDL_JoystickGetAxis(joy, a);
        d.rest[a] = rest;
        d.axes[a] = rest;
    }
    const char* name = SDL_JoystickName(joy);
    engine::Log::engine(std::string("joystick connected: ") + (name ? name : "unnamed") + " (" +
                        std::to_string(SDL_JoystickNumAxes(joy)) + " axes, " +
                        std::to_string(SDL_JoystickNumButtons(joy)) + " buttons)");
}

void Desktop::closePad(int instanceId) {
    auto it = devices_.find(instanceId);
    if (it == devices_.end()) return;
    const bool controller = it->second.controller;
    if (controller)
        SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second.handle));
    else
        SDL_JoystickClose(static_cast<SDL_Joystick*>(it->second.handle));
    devices_.erase(it);
    // A pad pulled out mid-turn must not leave the bus steering or the pedal down.
    applyPads();
    engine::Log::engine(controller ? "gamepad disconnected" : "joystick disconnected");
}

/// Offers a pad input to a waiting Controls screen; true when it took it.
bool Desktop::offerToCapture(const game::Binding& b) {
    auto& bind = bindings();
    auto c = bind.capturing();
    if (!c || c->slot < game::kKeySlots) return false;
    bind.offer(b);
    return true;
}

void Desktop::applyPads() {
    using game::Binding;
    auto& bind = bindings();
    auto& in = world_.input();
    // The value of one binding over every device of its kind (the largest, if several).
    auto valueOf = [&](const Binding& b) -> float {
        float v = 0;
        for (auto& [id, d] : devices_) {
            const bool forController = b.kind == Binding::Kind::PadButton || b.kind == Binding::Kind::PadAxis;
            if (d.controller != forController) continue;
            switch (b.kind) {
                case Binding::Kind::PadButton:
                case Binding::Kind::JoyButton:
                    if (d.buttons.count(b.index)) v = 1;
                    break;
                case Binding::Kind::PadAxis:
                case Binding::Kind::JoyAxis:
                    if (auto it = d.axes.find(b.index); it != d.axes.end())
                        v = std::max(v, game::axisValue(b, it->second));
                    break;
                case Binding::Kind::JoyHat: {
                    auto it = d.hats.find(b.index);
                    const int hat = it == d.hats.end() ? 0 : it->second;
                    const int want = b.dir == 'u'   ? SDL_HAT_UP
                                     : b.dir == 'd' ? SDL_HAT_DOWN
                                     : b.dir == 'l' ? SDL_HAT_LEFT
                                                    : SDL_HAT_RIGHT;
                    if (hat & want) v = 1;
                    break;
                }
                default:
                    break;
            }
        }
        return v;
    };
    float axes[3] = {0, 0, 0};  // steer right, throttle, brake; steer left apart
    float left = 0;
    for (int i = 0; i < game::kActionCount; ++i) {
        const auto a = game::Action(i);
        const auto& info = game::actionInfo(a);
        bool held = false;
        for (int slot = game::kKeySlots; slot < game::kSlots; ++slot) {
            const Binding& b = bind.bindings(a)[std::size_t(slot)];
            if (b.kind == Binding::Kind::None) continue;
            const float v = valueOf(b);
            const bool isAxis = b.kind == Binding::Kind::PadAxis || b.kind == Binding::Kind::JoyAxis;
            if (isAxis && info.analog) {
                float& into = a == game::Action::SteerLeft ? left : axes[int(info.axis)];
                into = std::max(into, v);
            } else {
                held |= v > (padKeyHeld_[std::size_t(i)] ? 0.4f : 0.5f);  // a little hysteresis on an axis
            }
        }
        if (held != padKeyHeld_[std::size_t(i)]) {
            padKeyHeld_[std::size_t(i)] = held;
            std::vector<Key> keys{info.keys[0]};
            if (a == game::Action::PauseBack) keys.push_back(Key::Escape);  // Start pauses (and goes back)
            for (Key k : keys) held ? in.queueKeyDown(k) : in.queueKeyUp(k);
        }
    }
    const float steer = axes[int(engine::Axis::Steer)] - left;
    const float want[3] = {steer, axes[int(engine::Axis::Throttle)], axes[int(engine::Axis::Brake)]};
    for (int k = 0; k < 3; ++k)
        if (in.axis(engine::Axis(k)) != want[k]) in.setAxis(engine::Axis(k), want[k]);
}

namespace {

// A phone sends these when another app comes to the front and when it comes back, when it runs
// short of memory and when it closes the app; the loop acts on them (AppLifecycle in app.cpp).
std::optional<engine::AppEvent> appEventOf(Uint32 type) {
    switch (type) {
        case SDL_APP_WILLENTERBACKGROUND:
            return engine::AppEvent::Background;
        case SDL_APP_DIDENTERFOREGROUND:
            return engine::AppEvent::Foreground;
        case SDL_APP_LOWMEMORY:
            return engine::AppEvent::LowMemory;
        case SDL_APP_TERMINATING:
            return engine::AppEvent::Terminating;
        default:
            return std::nullopt;
    }
}

// The focus the game hears of: lost (a minimised window too) or gained; nothing for other window events.
std::optional<bool> focusOf(const SDL_WindowEvent& w) {
    if (w.event == SDL_WINDOWEVENT_FOCUS_LOST || w.event == SDL_WINDOWEVENT_MINIMIZED) return false;
    if (w.event == SDL_WINDOWEVENT_FOCUS_GAINED) return true;
    return std::nullopt;
}

// A hat as the bindings name its direction: 'u', 'd', 'l' or 'r', or 0 when it is centred.
char hatDirection(int v) {
    return v & SDL_HAT_UP      ? 'u'
           : v & SDL_HAT_DOWN  ? 'd'
           : v & SDL_HAT_LEFT  ? 'l'
           : v & SDL_HAT_RIGHT ? 'r'
                               : 0;
}

// The game's keys for a scancode: what the player bound to it, then the fixed key it always is.
std::vector<Key> keysOf(const game::ControlBindings& bind, SDL_Scancode sc) {
    Key fixed;
    std::vector<Key> keys = bind.keysFor(int(sc));
    if (fixedKey(sc, fixed)) keys.push_back(fixed);
    return keys;
}

// The left mouse button (pointer 0; a move counts only while it is held) and each finger (pointer
// 1 and up) as pointer events on the canvas; nothing for other events. `mouseDown` follows the button.
std::optional<engine::PointerEvent> pointerOf(const SDL_Event& e, bool& mouseDown, glm::ivec2 windowSize,
                                              const engine::render::Canvas& canvas) {
    auto toCanvas = [&](float x, float y) {
        return engine::render::windowToCanvas({x, y}, windowSize, canvas);
    };
    using Phase = engine::PointerEvent::Phase;
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
            mouseDown = e.type == SDL_MOUSEBUTTONDOWN;
            return engine::PointerEvent{mouseDown ? Phase::Down : Phase::Up, 0,
                                        toCanvas(float(e.button.x), float(e.button.y))};
        case SDL_MOUSEMOTION:
            if (!mouseDown) return std::nullopt;
            return engine::PointerEvent{Phase::Drag, 0, toCanvas(float(e.motion.x), float(e.motion.y))};
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            auto phase = e.type == SDL_FINGERDOWN ? Phase::Down
                         : e.type == SDL_FINGERUP ? Phase::Up
                                                  : Phase::Drag;
            int id = 1 + int(e.tfinger.fingerId & 0x3fffffff);
            return engine::PointerEvent{
                phase, id, toCanvas(e.tfinger.x * float(windowSize.x), e.tfinger.y * float(windowSize.y))};
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

bool Desktop::pumpEvents() {
    auto& in = world_.input();
    const auto canvas = render_->canvas();
    // Where every axis stands as the Controls screen starts waiting: the player is not touching
    // them, so a pedal resting at one end is told from a stick resting in the middle.
    const bool capturing = bindings().capturing().has_value();
    if (capturing && !captureRestTaken_)
        for (auto& [id, d] : devices_) d.rest = d.axes;
    captureRestTaken_ = capturing;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (auto ev = appEventOf(e.type)) {
            in.queueAppEvent(*ev);
            continue;
        }
        if (auto p = pointerOf(e, mouseDown_, window_->size(), canvas)) {
            in.queuePointer(*p);
            continue;
        }
        switch (e.type) {
            case SDL_QUIT:
                return false;
            case SDL_WINDOWEVENT:
                if (auto focused = focusOf(e.window)) in.queueFocus(*focused);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                openPad(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                closePad(e.cdevice.which);
                break;
            case SDL_JOYDEVICEADDED:
                openJoystick(e.jdevice.which);
                break;
            case SDL_JOYDEVICEREMOVED:
                if (auto it = devices_.find(e.jdevice.which); it != devices_.end() && !it->second.controller)
                    closePad(e.jdevice.which);
                break;
            case SDL_CONTROLLERAXISMOTION: {
                auto it = devices_.find(e.caxis.which);
                if (it == devices_.end() || !it->second.controller) break;
                it->second.axes[e.caxis.axis] = e.caxis.value;
                // A stick pushed or a trigger pulled past half way is the input the screen waits for.
                if (std::abs(int(e.caxis.value)) > 16384 &&
                    offerToCapture(
                        {game::Binding::Kind::PadAxis, e.caxis.axis, e.caxis.value > 0 ? '+' : '-'}))
                    break;
                applyPads();
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                auto it = devices_.find(e.cbutton.which);
                if (it == devices_.end() || !it->second.controller) break;
                const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
                if (down && offerToCapture({game::Binding::Kind::PadButton, e.cbutton.button, 0})) break;
                if (down)
                    it->second.buttons.insert(e.cbutton.button);
                else
                    it->second.buttons.erase(e.cbutton.button);
                applyPads();
                break;
            }
            // Plain joysticks (a wheel, pedals): their own events, only for devices SDL has no
            // game-controller mapping for (a mapped pad sends both kinds).
            case SDL_JOYAXISMOTION: {
                auto it = devices_.find(e.jaxis.which);
                if (it == devices_.end() || it->second.controller) break;
                Device& d = it->second;
                d.axes[e.jaxis.axis] = e.jaxis.value;
                const int rest = d.rest.count(e.jaxis.axis) ? d.rest[e.jaxis.axis] : 0;
                const int moved = int(e.jaxis.value) - rest;
                if (std::abs(moved) > 16384) {
                    const char mode = rest < -16384 ? '<' : rest > 16384 ? '>' : moved > 0 ? '+' : '-';
                    if (offerToCapture({game::Binding::Kind::JoyAxis, e.jaxis.axis, mode})) break;
                }
                applyPads();
                break;
            }
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP: {
                auto it = devices_.find(e.jbutton.which);
                if (it == devices_.end() || it->second.controller) break;
                const bool down = e.type == SDL_JOYBUTTONDOWN;
                if (down && offerToCapture({game::Binding::Kind::JoyButton, e.jbutton.button, 0})) break;
                if (down)
                    it->second.buttons.insert(e.jbutton.button);
                else
                    it->second.buttons.erase(e.jbutton.button);
                applyPads();
                break;
            }
            case SDL_JOYHATMOTION: {
                auto it = devices_.find(e.jhat.which);
                if (it == devices_.end() || it->second.controller) break;
                const char dir = hatDirection(e.jhat.value);
                if (dir && offerToCapture({game::Binding::Kind::JoyHat, e.jhat.hat, dir})) break;
                it->second.hats[e.jhat.hat] = e.jhat.value;
                applyPads();
                break;
            }
            case SDL_KEYDOWN: {
                if (e.key.repeat) break;
                const int sc = int(e.key.keysym.scancode);
                printed_[sc] = e.key.keysym.sym;
                auto& bind = bindings();
                if (auto c = bind.capturing()) {
                    // The Controls screen waits: a key slot takes the key; a pad slot only hears
                    // Esc (cancel) and Backspace (clear). Nothing reaches the game meanwhile.
                    if (c->slot < game::kKeySlots || game::reservedKey(sc))
                        bind.offer({game::Binding::Kind::Key, sc, 0});
                    break;
                }
                for (Key k : keysOf(bind, e.key.keysym.scancode)) {
                    if (k == Key::F11) window_->toggleFullscreen();
                    in.queueKeyDown(k);
                }
                break;
            }
            case SDL_KEYUP:
                for (Key k : keysOf(bindings(), e.key.keysym.scancode)) in.queueKeyUp(k);
                break;
            case SDL_TEXTINPUT:
                in.queueText(e.text.text);
                break;
            default:
                break;
        }
    }
    return true;
}

void Desktop::present() { window_->present(); }

// The main loop's frame cap reads this: with vsync off it sleeps out the rest of the frame itself.
bool Desktop::vsyncOn() const { return window_->vsync(); }

}  // namespace app
