#pragma once
// Procedural sprites: white-on-transparent shapes packed into one atlas, tinted by the image colour
// when drawn. Rounded panels carry a nine-slice border so they stretch without bending corners.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/render/frame_plan.hpp"
#include "engine/render/image.hpp"

namespace engine::render {

struct Sprite {
    UvRect uv;
    glm::vec2 size{0};    // pixels in the atlas
    glm::vec4 border{0};  // nine-slice insets in atlas pixels: left, top, right, bottom (0 = none)
};

class SpriteAtlas {
  public:
    /// Draws every sprite. Names: white, panel, panel_outline, circle, ring, glow, blob, pause, play,
    /// nitro, arrow_left, arrow_right, arrow_up, arrow_down, lock, wheel, pedal_gas, pedal_brake,
    /// star, check, close, home, restart, coin, flame, and flame_1 .. flame_4 (the nitro flame's
    /// animation frames).
    /// With `cacheFile`, the pixels are read from it when it holds this build's atlas, and
    /// written to it otherwise (drawing them costs about 0.1 s of CPU at every start). A missing,
    /// damaged or stale file is drawn again; a file that cannot be written is left alone.
    explicit SpriteAtlas(const std::filesystem::path& cacheFile = {});
    const Sprite* find(std::string_view name) const;
    const Image& image() const { return image_; }
    const std::vector<std::string>& names() const { return names_; }

  private:
    Image image_;
    std::unordered_map<std::string, Sprite> sprites_;
    std::vector<std::string> names_;
};

/// The shared atlas, made on first use.
const SpriteAtlas& spriteAtlas();
/// Where the shared atlas keeps its pixels between runs; set before the first spriteAtlas().
void setSpriteCacheFile(std::filesystem::path file);

}  // namespace engine::render
