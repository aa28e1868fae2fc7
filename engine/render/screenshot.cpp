/*
 * Checks the request, lays the UI out once on the enlarged canvas, has the renderer draw scene and
 * UI into an image and saves it, stopping at the first step that fails.
 */
#include "engine/render/screenshot.hpp"

#include <algorithm>

namespace engine::render {

bool captureScreenshot(Renderer& renderer, const Scene3D& scene, const UiBuilder& ui,
                       const ScreenshotRequest& req, std::string& error) {
    if (req.path.empty()) {
        error = "screenshot needs a file name";
        return false;
    }
    if (req.scale < 1 || req.scale > 8) {
        error = "screenshot scale must be 1..8, got " + std::to_string(req.scale);
        return false;
    }
    // Clamping before multiplying means a 0x0 window at scale 2 still asks for a 2x2 picture.
    const glm::ivec2 size = glm::max(req.windowPixels, glm::ivec2(1)) * req.scale;
    UiDrawList list;
    Canvas c = req.canvas;
    c.pixels = size;
    list.reset(c);
    if (ui) ui(list);
    Image img = renderer.renderToImage(scene, ui ? &list : nullptr, size, req.samples);
    if (img.width == 0) {
        error = "cannot draw a " + std::to_string(size.x) + "x" + std::to_string(size.y) + " screenshot";
        return false;
    }
    return savePng(img, req.path, error);
}

}  // namespace engine::render
