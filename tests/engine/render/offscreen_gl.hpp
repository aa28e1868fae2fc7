#pragma once
// The offscreen GL context render tests draw in: SDL's offscreen EGL driver on Mesa llvmpipe, so
// no display is needed. Desktop OpenGL 3.3 core, or OpenGL ES 3.0 (the phones' subset).
#include <glm/vec2.hpp>
#include <memory>
#include <string>

#include "engine/render/font.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/window.hpp"

namespace testgl {

/// An offscreen window of `size` pixels with its context current, or the reason it cannot open.
inline engine::Result<std::unique_ptr<engine::render::Window>> offscreenWindow(glm::ivec2 size,
                                                                               bool gles = false) {
    engine::render::WindowOptions o;
    o.offscreen = true;
    o.width = size.x;
    o.height = size.y;
    o.gles = gles;
    return engine::render::Window::create(o);
}

/// A window, a renderer compiled for its context and the default font. Members go in reverse
/// order, so the renderer frees its GL objects while the context still exists.
struct OffscreenGl {
    std::unique_ptr<engine::render::Window> window;
    std::unique_ptr<engine::render::Renderer> renderer;
    std::unique_ptr<engine::render::Font> font;

    /// Fails with the reason when any of the three cannot be made.
    engine::Status open(glm::ivec2 size, bool gles = false) {
        auto w = offscreenWindow(size, gles);
        if (!w) return engine::fail(w.error());
        window = std::move(*w);
        auto r = engine::render::Renderer::create();
        if (!r) return engine::fail(r.error());
        renderer = std::move(*r);
        auto f = engine::render::Font::load(engine::render::kDefaultFontPath);
        if (!f) return engine::fail(f.error());
        font = std::move(*f);
        return {};
    }
};

}  // namespace testgl
