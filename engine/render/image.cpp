/*
 * Saves an image as a PNG through stb_image_write and enlarges one by a whole factor for
 * screenshots.
 */
#include "engine/render/image.hpp"

#include <algorithm>

// The one translation unit that holds stb_image_write's implementation.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace engine::render {

Status savePng(const Image& img, const std::string& path) {
    // stb gets a bare pointer and reads width * height * 4 bytes from it, so a buffer of another
    // size has to be refused here.
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() != std::size_t(img.width) * img.height * 4)
        return fail("image is empty or malformed");
    if (!stbi_write_png(path.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4))
        return fail("cannot write PNG '" + path + "'");
    return {};
}

Image upscale(const Image& img, int factor) {
    // Zero and negative factors count as 1, which returns a plain copy.
    factor = std::max(1, factor);
    if (factor == 1) return img;
    Image out(img.width * factor, img.height * factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.set(x, y, img.at(x / factor, y / factor));
    return out;
}

}  // namespace engine::render
