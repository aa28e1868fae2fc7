#include "app/desktop.hpp"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include "engine/core/log.hpp"
#include "engine/core/world.hpp"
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

bool mapKey(SDL_Keycode k, Key& out) {
    switch (k) {
        case SDLK_ESCAPE: case SDLK_AC_BACK: out = Key::Back; return true;
        case SDLK_f: out = Key::F; return true;
        case SDLK_RETURN: case SDLK_KP_ENTER: out = Key::Return; return true;
        case SDLK_LCTRL: case SDLK_RCTRL: out = Key::Control; return true;
        case SDLK_SPACE: out = Key::Space; return true;
        case SDLK_w: out = Key::W; return true;
        case SDLK_a: out = Key::A; return true;
        case SDLK_s: out = Key::S; return true;
        case SDLK_d: out = Key::D; return true;
        case SDLK_UP: out = Key::Up; return true;
        case SDLK_DOWN: out = Key::Down; return true;
        case SDLK_LEFT: out = Key::Left; return true;
        case SDLK_RIGHT: out = Key::Right; return true;
        case SDLK_BACKSPACE: out = Key::Backspace; return true;
        case SDLK_F11: out = Key::F11; return true;
        default: return false;
    }
}

std::shared_ptr<engine::PointerRouter> makeRouter(std::shared_ptr<engine::render::RenderSystem> rs) {
    std::weak_ptr<engine::render::RenderSystem> weak = rs;
    return std::make_shared<engine::PointerRouter>([weak](engine::World&, engine::Vec2 p) -> engine::GameObject* {
        auto r = weak.lock();
        return r ? r->hitTest(p).object : nullptr;
    });
}

}  // namespace

std::shared_ptr<engine::render::RenderSystem> installHeadlessUi(engine::World& world, std::string& error) {
    auto rs = engine::render::RenderSystem::create(nullptr, error);
    if (!rs) return nullptr;
    world.addSystem(makeRouter(rs));
    world.addSystem(rs);
    return rs;
}

std::unique_ptr<Desktop> Desktop::open(engine::World& world, std::string& error) {
    std::unique_ptr<Desktop> d(new Desktop(world));
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers come as touch events only
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    engine::render::WindowOptions opt;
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
    world.addSystem(d->render_);
    return d;
}

Desktop::Desktop(engine::World& w) : world_(w) {}

Desktop::~Desktop() {
    if (render_) render_.reset();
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
            case SDL_QUIT: return false;
            case SDL_KEYDOWN: {
                if (e.key.repeat) break;
                Key k;
                if (!mapKey(e.key.keysym.sym, k)) break;
                if (k == Key::F11) window_->toggleFullscreen();
                in.queueKeyDown(k);
                if (k == Key::Back) in.queueKeyDown(Key::Escape);
                break;
            }
            case SDL_KEYUP: {
                Key k;
                if (!mapKey(e.key.keysym.sym, k)) break;
                in.queueKeyUp(k);
                if (k == Key::Back) in.queueKeyUp(Key::Escape);
                break;
            }
            case SDL_TEXTINPUT: in.queueText(e.text.text); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                mouseDown_ = e.type == SDL_MOUSEBUTTONDOWN;
                in.queuePointer({mouseDown_ ? engine::PointerEvent::Phase::Down : engine::PointerEvent::Phase::Up, 0,
                                 toCanvas(float(e.button.x), float(e.button.y))});
                break;
            case SDL_MOUSEMOTION:
                if (mouseDown_)
                    in.queuePointer({engine::PointerEvent::Phase::Drag, 0, toCanvas(float(e.motion.x), float(e.motion.y))});
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                auto sz = window_->size();
                auto phase = e.type == SDL_FINGERDOWN   ? engine::PointerEvent::Phase::Down
                             : e.type == SDL_FINGERUP   ? engine::PointerEvent::Phase::Up
                                                        : engine::PointerEvent::Phase::Drag;
                int id = 1 + int(e.tfinger.fingerId & 0x3fffffff);
                in.queuePointer({phase, id, toCanvas(e.tfinger.x * float(sz.x), e.tfinger.y * float(sz.y))});
                break;
            }
            default: break;
        }
    }
    return true;
}

void Desktop::present() { window_->present(); }

bool Desktop::vsyncOn() const { return window_->vsync(); }

}  // namespace app
