/*
 * Opens an SDL window with an OpenGL context and gives both back on destruction. create() works in
 * a fixed order, driver hints, SDL video, GL attributes, window, context, since each step depends
 * on the ones before it. The offscreen flag it stores then steers the other methods: sizes come
 * from the request, and fullscreen switches and buffer swaps do nothing.
 */
#include "engine/render/window.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "engine/core/log.hpp"

namespace engine::render {

Result<std::unique_ptr<Window>> Window::create(const WindowOptions& o) {
    if (o.width <= 0 || o.height <= 0 || o.width > 16384 || o.height > 16384) {
        return fail("window size must be 1..16384 each way");
    }
    std::unique_ptr<Window> w(new Window());
    w->offscreen_ = o.offscreen;
    // Offscreen rendering needs no display: pick SDL's EGL-backed offscreen driver unless the
    // caller chose a driver or SDL video is already running.
    if (o.offscreen && !SDL_WasInit(SDL_INIT_VIDEO) && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
#ifdef BUSLINE_GLES_ONLY
    // An ES context through EGL, as on a phone, rather than through GLX (desktop GL's library).
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(std::string("SDL video did not start: ") + SDL_GetError());
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
#if defined(__ANDROID__) || defined(BUSLINE_GLES_ONLY)
    const bool gles = true;  // no desktop GL in this build
#else
    const bool gles = o.gles;
#endif
    w->gles_ = gles;
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both. The reset drops values left by an earlier window in the same process.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.offscreen)
        flags |= SDL_WINDOW_HIDDEN;
    else
        flags |= SDL_WINDOW_RESIZABLE | (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width,
                                  o.height, flags);
    if (!w->window_) {
        std::string why = std::string("cannot open the window: ") + SDL_GetError();
        // The destructor gives SDL video back only when there is a window, so this path has to
        // balance the SDL_InitSubSystem call itself.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail(std::move(why));
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        return fail(std::string(gles ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") +
                    SDL_GetError());  // the destructor closes the window
    }
    w->fullscreen_ = o.fullscreen && !o.offscreen;
    w->offscreenSize_ = {o.width, o.height};
    // Needs the current context made above. A refusal is logged and leaves vsync_ false, but the
    // window still opens.
    if (!o.offscreen) w->setVsync(o.vsync);
    return w;
}

Window::~Window() {
    // The context goes before the window it was made for. Either may be null after a failed
    // create().
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

glm::ivec2 Window::drawableSize() const {
    if (offscreen_) return offscreenSize_;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
}

glm::ivec2 Window::size() const {
    if (offscreen_) return offscreenSize_;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
}

void Window::setFullscreen(bool on) {
    if (offscreen_ || on == fullscreen_) return;
    // fullscreen_ follows only a switch SDL accepted, so after a refusal toggleFullscreen() asks
    // for the same mode again.
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        fullscreen_ = on;
    else
        engine::Log::engine(std::string("fullscreen switch refused: ") + SDL_GetError());
}

bool Window::setVsync(bool on) {
    // SDL applies the swap interval to the current GL context, so call this on the thread that
    // holds it.
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) == 0) {
        vsync_ = on;
        return true;
    }
    vsync_ = false;
    engine::Log::engine(std::string("vsync setting refused: ") + SDL_GetError());
    return false;
}

void Window::present() {
    if (!offscreen_) SDL_GL_SwapWindow(window_);
}

}  // namespace engine::render
