#pragma once
// The game window: SDL2 with an OpenGL 3.3 core context (OpenGL ES 3.0 on phones), high-DPI aware.
// Offscreen windows (tests, headless screenshots) use SDL's offscreen video driver (EGL, no
// display needed) and are never shown; the renderer then draws into its own framebuffer.
#include <glm/vec2.hpp>
#include <memory>
#include <string>

#include "engine/core/result.hpp"

struct SDL_Window;

namespace engine::render {

struct WindowOptions {
    std::string title = "Busline";
    int width = 1280, height = 720;  // points (the drawable may be larger on high-DPI screens)
    bool fullscreen = false;         // desktop-resolution fullscreen
    bool vsync = true;
    bool offscreen = false;
    bool gles = false;  // ask for OpenGL ES 3.0 instead of desktop 3.3 core (always on Android)
};

class Window {
  public:
    /// Opens the window and makes its GL context current, or the reason it cannot.
    static Result<std::unique_ptr<Window>> create(const WindowOptions& options);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Pixels to render (the drawable); differs from size() on high-DPI screens.
    glm::ivec2 drawableSize() const;
    /// Window size in points, the unit of SDL mouse and touch events.
    glm::ivec2 size() const;
    void setFullscreen(bool on);
    void toggleFullscreen() { setFullscreen(!fullscreen_); }
    bool fullscreen() const { return fullscreen_; }
    /// Turns vsync on or off; false when the driver refuses.
    bool setVsync(bool on);
    /// Whether frames wait for the display (vsync on and accepted).
    bool vsync() const { return vsync_; }
    bool offscreen() const { return offscreen_; }
    /// True when the context is OpenGL ES.
    bool gles() const { return gles_; }
    /// Shows the frame drawn into the default framebuffer (no-op offscreen).
    void present();
    SDL_Window* sdlWindow() const { return window_; }

  private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool fullscreen_ = false, offscreen_ = false, gles_ = false, vsync_ = false;
    glm::ivec2 offscreenSize_{0};
};

}  // namespace engine::render
