/*
 * Checks the request, records the UI against the enlarged canvas, then passes scene and list to
 * the renderer and its pixels to savePng, stopping at the first failure.
 */
#include "engine/render/screenshot.hpp"

#include <algorithm>

namespace engine::render {

Status captureScreenshot(Renderer& renderer, const Scene3D& scene, const UiBuilder& ui,
                         const ScreenshotRequest& req) {
    if (req.path.empty()) return fail("screenshot needs a file name");
    if (req.scale < 1 || req.scale > 8)
        return fail("screenshot scale must be 1..8, got " + std::to_string(req.scale));
    // Each side is raised to at least 1 before scaling: 0x720 at scale 2 gives 2x1440.
    const glm::ivec2 size = glm::max(req.windowPixels, glm::ivec2(1)) * req.scale;
    UiDrawList list;
    Canvas c = req.canvas;
    c.pixels = size;
    list.reset(c);
    if (ui) ui(list);
    Image img = renderer.renderToImage(scene, ui ? &list : nullptr, size, req.samples);
    // Zero width is how a failed draw shows here.
    if (img.width == 0)
        return fail("cannot draw a " + std::to_string(size.x) + "x" + std::to_string(size.y) + " screenshot");
    return savePng(img, req.path);
}

}  // namespace engine::render
