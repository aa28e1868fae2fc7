#include "app/desktop.hpp"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/world.hpp"
#include "engine/render/ui_focus.hpp"
#include "engine/render/window.hpp"
#include "engine/render/world_render.hpp"
#include "engine/ui/pointer_router.hpp"

extern char** environ;

namespace app {

using engine::Key;

void DesktopPlatform::launchUrl(const std::string& url) {
    if (!launchOpener) return;
    // The URL was checked to be http(s) without spaces or control characters; it is passed as one
    // argument, so nothing in it can reach a shell.
    pid_t pid;
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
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

/// Keys by where they sit on the keyboard (the scancode), not by the letter the layout prints on
/// them: W A S D drive from the same four keys on an AZERTY board (Z Q S D there).
bool mapKey(SDL_Scancode k, Key& out) {
    static const std::pair<SDL_Scancode, Key> table[] = {
        {SDL_SCANCODE_ESCAPE, Key::Back},
        {SDL_SCANCODE_AC_BACK, Key::Back},
        {SDL_SCANCODE_F, Key::F},
        {SDL_SCANCODE_RETURN, Key::Return},
        {SDL_SCANCODE_KP_ENTER, Key::Return},
        {SDL_SCANCODE_LCTRL, Key::Control},
        {SDL_SCANCODE_RCTRL, Key::Control},
        {SDL_SCANCODE_SPACE, Key::Space},
        {SDL_SCANCODE_W, Key::W},
        {SDL_SCANCODE_A, Key::A},
        {SDL_SCANCODE_S, Key::S},
        {SDL_SCANCODE_D, Key::D},
        {SDL_SCANCODE_UP, Key::Up},
        {SDL_SCANCODE_DOWN, Key::Down},
        {SDL_SCANCODE_LEFT, Key::Left},
        {SDL_SCANCODE_RIGHT, Key::Right},
        {SDL_SCANCODE_BACKSPACE, Key::Backspace},
        {SDL_SCANCODE_F11, Key::F11},
        {SDL_SCANCODE_N, Key::N},
        {SDL_SCANCODE_C, Key::C},
        {SDL_SCANCODE_R, Key::R},
        {SDL_SCANCODE_TAB, Key::Tab},
        {SDL_SCANCODE_H, Key::H},
        {SDL_SCANCODE_E, Key::E},
    };
    for (auto& [code, key] : table)
        if (code == k) {
            out = key;
            return true;
        }
    return false;
}

/// Pad buttons as the keys they stand for: A confirms, B goes back, Start pauses, X is nitro,
/// Y the camera, Back resets, the left shoulder sounds the horn, the d-pad moves the menu focus (and drives,
/// like the arrows).
bool mapPadButton(int b, Key& out) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            out = Key::Return;
            return true;
        case SDL_CONTROLLER_BUTTON_B:
            out = Key::Back;
            return true;
        case SDL_CONTROLLER_BUTTON_START:
            out = Key::Escape;
            return true;
        case SDL_CONTROLLER_BUTTON_X:
            out = Key::N;
            return true;
        case SDL_CONTROLLER_BUTTON_Y:
            out = Key::C;
            return true;
        case SDL_CONTROLLER_BUTTON_BACK:
            out = Key::R;
            return true;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            out = Key::H;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            out = Key::Up;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            out = Key::Down;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            out = Key::Left;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            out = Key::Right;
            return true;
        default:
            return false;
    }
}

/// A stick's raw value (-32768..32767) with a 15 % dead zone, rescaled to reach 1 at the rim.
float stickValue(int raw) {
    const float v = std::clamp(float(raw) / 32767.f, -1.f, 1.f), dead = 0.15f;
    if (std::abs(v) < dead) return 0;
    return (v - std::copysign(dead, v)) / (1 - dead);
}

std::shared_ptr<engine::PointerRouter> makeRouter(std::shared_ptr<engine::render::RenderSystem> rs) {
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

std::shared_ptr<engine::render::RenderSystem> installHeadlessUi(engine::World& world, std::string& error) {
    auto rs = engine::render::RenderSystem::create(nullptr, error);
    if (!rs) return nullptr;
    auto router = makeRouter(rs);
    world.addSystem(router);
    world.addSystem(makeFocus(rs, router));
    world.addSystem(rs);
    return rs;
}

std::unique_ptr<Desktop> Desktop::open(engine::World& world, const engine::render::WindowOptions& opt,
                                       std::string& error) {
    std::unique_ptr<Desktop> d(new Desktop(world));
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers come as touch events only
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // On Android the loop keeps polling while the app is in the background (it then sleeps between
    // frames, see AppLifecycle), so it sees the background event before the app is stopped and
    // saves the player's progress, rather than blocking inside SDL with the event still queued.
    SDL_SetHint(SDL_HINT_ANDROID_BLOCK_ON_PAUSE, "0");
    d->window_ = engine::render::Window::create(opt, error);
    if (!d->window_) return nullptr;
    d->render_ = engine::render::RenderSystem::create(d->window_.get(), error);
    if (!d->render_) return nullptr;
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
    return d;
}

Desktop::Desktop(engine::World& w) : world_(w) {}

void Desktop::startPads() {
    if (padsStarted_) return;
    padsStarted_ = true;
    // Gamepads are optional: without the subsystem the keyboard and touch still drive.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        engine::Log::engine(std::string("no gamepad support: ") + SDL_GetError());
}

Desktop::~Desktop() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad));
    if (render_) render_.reset();
}

void Desktop::openPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) return;
    const int id = int(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
    if (pads_.count(id)) {
        SDL_GameControllerClose(pad);  // already open (added at start and announced again)
        return;
    }
    pads_[id] = pad;
    const char* name = SDL_GameControllerName(pad);
    engine::Log::engine(std::string("gamepad connected: ") + (name ? name : "unnamed"));
}

void Desktop::closePad(int instanceId) {
    auto it = pads_.find(instanceId);
    if (it == pads_.end()) return;
    SDL_GameControllerClose(static_cast<SDL_GameController*>(it->second));
    pads_.erase(it);
    // A pad pulled out mid-turn must not leave the bus steering or the pedal down.
    auto& in = world_.input();
    for (auto a : {engine::Axis::Steer, engine::Axis::Throttle, engine::Axis::Brake}) in.setAxis(a, 0);
    for (Key k : padHeld_) in.queueKeyUp(k);
    padHeld_.clear();
    engine::Log::engine("gamepad disconnected");
}

bool Desktop::pumpEvents() {
    auto& in = world_.input();
    auto canvas = render_->canvas();
    auto toCanvas = [&](float x, float y) {
        return engine::render::windowToCanvas({x, y}, window_->size(), canvas);
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                return false;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                    e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                    in.queueFocus(false);
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                    in.queueFocus(true);
                break;
            // A phone sends these when another app comes to the front and when it comes back, when
            // it runs short of memory and when it closes the app; the loop acts on them
            // (AppLifecycle in app.cpp).
            case SDL_APP_WILLENTERBACKGROUND:
                in.queueAppEvent(engine::AppEvent::Background);
                break;
            case SDL_APP_DIDENTERFOREGROUND:
                in.queueAppEvent(engine::AppEvent::Foreground);
                break;
            case SDL_APP_LOWMEMORY:
                in.queueAppEvent(engine::AppEvent::LowMemory);
                break;
            case SDL_APP_TERMINATING:
                in.queueAppEvent(engine::AppEvent::Terminating);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                openPad(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                closePad(e.cdevice.which);
                break;
            case SDL_CONTROLLERAXISMOTION:
                switch (e.caxis.axis) {
                    case SDL_CONTROLLER_AXIS_LEFTX:
                        in.setAxis(engine::Axis::Steer, stickValue(e.caxis.value));
                        break;
                    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                        in.setAxis(engine::Axis::Throttle, std::clamp(e.caxis.value / 32767.f, 0.f, 1.f));
                        break;
                    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                        in.setAxis(engine::Axis::Brake, std::clamp(e.caxis.value / 32767.f, 0.f, 1.f));
                        break;
                    default:
                        break;
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                Key k;
                if (!mapPadButton(e.cbutton.button, k)) break;
                const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
                std::vector<Key> keys{k};
                if (k == Key::Escape)
                    keys.push_back(Key::Back);  // Start pauses in a level, goes back in menus
                for (Key each : keys) {
                    if (down) {
                        in.queueKeyDown(each);
                        padHeld_.insert(each);
                    } else {
                        in.queueKeyUp(each);
                        padHeld_.erase(each);
                    }
                }
                break;
            }
            case SDL_KEYDOWN: {
                if (e.key.repeat) break;
                Key k;
                if (!mapKey(e.key.keysym.scancode, k)) break;
                if (k == Key::F11) window_->toggleFullscreen();
                in.queueKeyDown(k);
                if (k == Key::Back) in.queueKeyDown(Key::Escape);
                break;
            }
            case SDL_KEYUP: {
                Key k;
                if (!mapKey(e.key.keysym.scancode, k)) break;
                in.queueKeyUp(k);
                if (k == Key::Back) in.queueKeyUp(Key::Escape);
                break;
            }
            case SDL_TEXTINPUT:
                in.queueText(e.text.text);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                mouseDown_ = e.type == SDL_MOUSEBUTTONDOWN;
                in.queuePointer(
                    {mouseDown_ ? engine::PointerEvent::Phase::Down : engine::PointerEvent::Phase::Up, 0,
                     toCanvas(float(e.button.x), float(e.button.y))});
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown_)
                    in.queuePointer({engine::PointerEvent::Phase::Drag, 0,
                                     toCanvas(float(e.motion.x), float(e.motion.y))});
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                auto sz = window_->size();
                auto phase = e.type == SDL_FINGERDOWN ? engine::PointerEvent::Phase::Down
                             : e.type == SDL_FINGERUP ? engine::PointerEvent::Phase::Up
                                                      : engine::PointerEvent::Phase::Drag;
                int id = 1 + int(e.tfinger.fingerId & 0x3fffffff);
                in.queuePointer({phase, id, toCanvas(e.tfinger.x * float(sz.x), e.tfinger.y * float(sz.y))});
                break;
            }
            default:
                break;
        }
    }
    return true;
}

void Desktop::present() { window_->present(); }

bool Desktop::vsyncOn() const { return window_->vsync(); }

}  // namespace app
