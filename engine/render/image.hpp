#pragma once
// RGBA8 images in memory (row 0 at the top), PNG output and the screenshot scale helper.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/render/palette.hpp"

namespace engine::render {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4
    std::uint32_t version = 0;       // bumped on change so GPU copies know to refresh
    // Texture coordinates into the image count this many rows when it is more than `height`: an
    // atlas that fills from the top holds only the rows used so far, and its coordinates stay put
    // as it grows. 0: `height`.
    int uvHeight = 0;

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 0) {}
    int uvRows() const { return uvHeight > height ? uvHeight : height; }
    Rgba at(int x, int y) const {
        const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, Rgba c) {
        std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
};

/// Writes `img` as a PNG file, or fails with the reason.
Status savePng(const Image& img, const std::string& path);

/// Nearest-neighbour resample to `factor` times the size (factor >= 1), for screenshots taken
/// bigger than the window when re-rendering at that size is not possible.
Image upscale(const Image& img, int factor);

}  // namespace engine::render
