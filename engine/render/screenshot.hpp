#pragma once
// Screenshots: the frame drawn again offscreen at `scale` times the window's pixel size (the UI
// laid out for that size, so text stays sharp) and saved as PNG.
#include <functional>
#include <string>

#include "engine/render/renderer.hpp"

namespace engine::render {

/// Fills a UI list for the list's canvas (called once with the enlarged canvas).
using UiBuilder = std::function<void(UiDrawList&)>;

struct ScreenshotRequest {
    std::string path;
    int scale = 1;  // 1..8
    glm::ivec2 windowPixels{1280, 720};
    Canvas canvas;  // reference layout; its pixels are replaced by the enlarged size
    int samples = 4;
};

/// Fails with the reason when the picture cannot be drawn or written.
Status captureScreenshot(Renderer& renderer, const Scene3D& scene, const UiBuilder& ui,
                         const ScreenshotRequest& req);

}  // namespace engine::render
