#include "engine/render/sprites.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>

#include "engine/render/cache_file.hpp"

namespace engine::render {
namespace {

constexpr int kCell = 128, kPad = 2, kInner = kCell - 2 * kPad;
constexpr int kCols = 8, kRows = 4;
constexpr float kPi = 3.14159265f;

// Shapes are bool(float u, float v) with u, v in [-1, 1], v up; soft sprites give their alpha
// directly. They are passed as lambdas, not std::function, so the 16 samples of each of the
// atlas's half a million texels inline: the atlas is baked at every start.

bool inPolygon(float x, float y, std::initializer_list<glm::vec2> pts) {
    bool in = false;
    const glm::vec2* p = pts.begin();
    const std::size_t n = pts.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        if (((p[i].y > y) != (p[j].y > y)) &&
            (x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x))
            in = !in;
    }
    return in;
}
bool roundRect(float u, float v, float hx, float hy, float r) {
    float qx = std::abs(u) - (hx - r), qy = std::abs(v) - (hy - r);
    if (qx <= 0 || qy <= 0) return std::abs(u) <= hx && std::abs(v) <= hy;
    return qx * qx + qy * qy <= r * r;
}
bool ribbedPedal(float u, float v, float hx, float hy) {
    if (!roundRect(u, v, hx, hy, 0.2f)) return false;
    if (std::abs(u) > hx - 0.18f || std::abs(v) > hy - 0.18f) return true;  // solid rim
    return std::fmod(v + 4.f, 0.3f) > 0.12f;                                // ribs
}

// The cache file: a header naming the build that drew it, then the RGBA pixels, then their
// hash. The build stamp changes whenever this file is compiled again, so an atlas drawn by
// other shapes is never read back.
constexpr char kCacheMagic[8] = {'B', 'L', 'S', 'P', 'R', 'T', '2', 0};
constexpr char kBuildStamp[] = __DATE__ " " __TIME__;

struct CacheHeader {
    char magic[8];
    char stamp[sizeof(kBuildStamp)];
    std::int32_t width, height;
};

CacheHeader cacheHeader(const Image& im) {
    CacheHeader h{};
    std::memcpy(h.magic, kCacheMagic, sizeof h.magic);
    std::memcpy(h.stamp, kBuildStamp, sizeof h.stamp);
    h.width = im.width, h.height = im.height;
    return h;
}

bool readCache(const std::filesystem::path& file, Image& im) {
    if (file.empty()) return false;
    std::ifstream in(file, std::ios::binary);
    CacheHeader want = cacheHeader(im), got{};
    if (!in.read(reinterpret_cast<char*>(&got), sizeof got) || std::memcmp(&got, &want, sizeof got) != 0)
        return false;
    // Straight into the image: a file that does not check out leaves it blank again, to be drawn.
    std::uint64_t hash = 0;
    if (!in.read(reinterpret_cast<char*>(im.rgba.data()), std::streamsize(im.rgba.size())) ||
        !in.read(reinterpret_cast<char*>(&hash), sizeof hash) || in.peek() != std::char_traits<char>::eof() ||
        hash != hashBytes(im.rgba.data(), im.rgba.size())) {
        std::fill(im.rgba.begin(), im.rgba.end(), std::uint8_t(0));
        return false;
    }
    return true;
}

void writeCache(const std::filesystem::path& file, const Image& im) {
    if (file.empty()) return;
    const CacheHeader h = cacheHeader(im);
    const std::uint64_t hash = hashBytes(im.rgba.data(), im.rgba.size());
    (void)writeFileWhole(file, {std::as_bytes(std::span(&h, 1)), std::as_bytes(std::span(im.rgba)),
                                std::as_bytes(std::span(&hash, 1))});
}

std::filesystem::path& sharedCacheFile() {
    static std::filesystem::path file;
    return file;
}

}  // namespace

SpriteAtlas::SpriteAtlas(const std::filesystem::path& cacheFile) : image_(kCell * kCols, kCell * kRows) {
    const bool cached = readCache(cacheFile, image_);
    int slot = 0;
    auto place = [&](const std::string& name, const auto& alpha, glm::vec4 border) {
        const int cx = (slot % kCols) * kCell + kPad, cy = (slot / kCols) * kCell + kPad;
        ++slot;
        for (int y = 0; y < kInner && !cached; ++y)
            for (int x = 0; x < kInner; ++x) {
                float a = std::clamp(alpha(x, y), 0.f, 1.f);
                image_.set(cx + x, cy + y, Rgba{255, 255, 255, std::uint8_t(a * 255.f + 0.5f)});
            }
        const float W = float(image_.width), H = float(image_.height);
        // Half a texel in so bilinear filtering never reaches the neighbour cell.
        Sprite s{{{(cx + 0.5f) / W, (cy + 0.5f) / H}, {(cx + kInner - 0.5f) / W, (cy + kInner - 0.5f) / H}},
                 {float(kInner), float(kInner)},
                 border};
        sprites_[name] = s;
        names_.push_back(name);
    };
    // Hard-edged shapes: 4x4 samples a pixel give smooth edges.
    auto shape = [&](const std::string& name, const auto& f, glm::vec4 border = glm::vec4(0)) {
        place(
            name,
            [&](int x, int y) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        float u = ((x + (sx + 0.5f) / 4.f) / kInner) * 2.f - 1.f;
                        float v = 1.f - ((y + (sy + 0.5f) / 4.f) / kInner) * 2.f;
                        hits += f(u, v) ? 1 : 0;
                    }
                return hits / 16.f;
            },
            border);
    };
    auto soft = [&](const std::string& name, const auto& f) {
        place(
            name,
            [&](int x, int y) {
                float u = ((x + 0.5f) / kInner) * 2.f - 1.f, v = 1.f - ((y + 0.5f) / kInner) * 2.f;
                return f(u, v);
            },
            glm::vec4(0));
    };
    auto rlen = [](float u, float v) { return std::sqrt(u * u + v * v); };

    shape("white", [](float, float) { return true; });
    const float b = 40.f;  // nine-slice border, atlas pixels
    shape(
        "panel", [](float u, float v) { return roundRect(u, v, 1.f, 1.f, 0.42f); }, glm::vec4(b));
    shape(
        "panel_outline",
        [](float u, float v) {
            return roundRect(u, v, 1.f, 1.f, 0.42f) && !roundRect(u, v, 0.88f, 0.88f, 0.32f);
        },
        glm::vec4(b));
    shape("circle", [&](float u, float v) { return rlen(u, v) <= 1.f; });
    shape("ring", [&](float u, float v) {
        float r = rlen(u, v);
        return r <= 1.f && r >= 0.78f;
    });
    soft("glow", [&](float u, float v) {
        // Bright core, soft halo and a thin cross streak: reads as a lens flare when added.
        float r = rlen(u, v);
        float halo = std::pow(std::max(0.f, 1.f - r), 2.2f);
        float core = std::exp(-r * r * 40.f);
        float streak = std::max(0.f, 1.f - std::abs(u)) * std::exp(-std::abs(v) * 40.f) +
                       std::max(0.f, 1.f - std::abs(v)) * std::exp(-std::abs(u) * 40.f);
        return halo * 0.8f + core + streak * 0.45f;
    });
    soft("blob", [&](float u, float v) {
        float r = rlen(u, v);
        float t = std::clamp((1.f - r) / 0.7f, 0.f, 1.f);
        return t * t * (3 - 2 * t);
    });
    shape("pause",
          [](float u, float v) { return std::abs(v) < 0.65f && std::abs(std::abs(u) - 0.32f) < 0.16f; });
    shape("play", [](float u, float v) {
        return inPolygon(u, v, {{-0.5f, -0.7f}, {0.7f, 0.f}, {-0.5f, 0.7f}});
    });
    shape("nitro", [](float u, float v) {
        return inPolygon(u, v,
                         {{0.15f, 0.95f},
                          {-0.55f, -0.1f},
                          {-0.05f, -0.1f},
                          {-0.2f, -0.95f},
                          {0.55f, 0.15f},
                          {0.05f, 0.15f}});
    });
    auto arrow = [](float u, float v) {
        return inPolygon(u, v,
                         {{0.9f, 0.f},
                          {0.1f, 0.75f},
                          {0.1f, 0.28f},
                          {-0.85f, 0.28f},
                          {-0.85f, -0.28f},
                          {0.1f, -0.28f},
                          {0.1f, -0.75f}});
    };
    shape("arrow_left", [arrow](float u, float v) { return arrow(-u, v); });
    shape("arrow_right", arrow);
    shape("arrow_up", [arrow](float u, float v) { return arrow(v, u); });
    shape("arrow_down", [arrow](float u, float v) { return arrow(-v, u); });
    shape("lock", [&](float u, float v) {
        bool body = roundRect(u, v + 0.4f, 0.65f, 0.5f, 0.12f);
        bool hole = rlen(u, v + 0.3f) < 0.13f || (std::abs(u) < 0.06f && v < -0.3f && v > -0.65f);
        float r = rlen(u, v - 0.15f);
        bool shackle = v > 0.1f && r < 0.52f && r > 0.34f;
        bool legs = v > -0.1f && v <= 0.15f && std::abs(std::abs(u) - 0.43f) < 0.09f;
        return (body && !hole) || shackle || legs;
    });
    shape("wheel", [&](float u, float v) {
        float r = rlen(u, v);
        bool rim = r <= 0.98f && r >= 0.76f;
        bool hub = r <= 0.26f;
        bool spokes = r < 0.8f && ((std::abs(v) < 0.1f) || (v < 0 && std::abs(u) < 0.1f));
        return rim || hub || spokes;
    });
    shape("pedal_gas", [](float u, float v) { return ribbedPedal(u, v, 0.5f, 0.95f); });
    shape("pedal_brake", [](float u, float v) { return ribbedPedal(u, v, 0.85f, 0.6f); });
    shape("star", [](float u, float v) {
        float a = std::atan2(v, u) + kPi / 2, r = std::sqrt(u * u + v * v);
        float k = std::fmod(a + 8 * kPi, 2 * kPi / 5) / (2 * kPi / 5);
        float edge = 0.45f + 0.5f * std::abs(1 - 2 * k);  // between inner 0.45 and outer 0.95
        return r < edge;
    });
    shape("check", [](float u, float v) {
        return inPolygon(u, v,
                         {{-0.85f, 0.05f},
                          {-0.6f, 0.3f},
                          {-0.25f, -0.05f},
                          {0.6f, 0.8f},
                          {0.85f, 0.55f},
                          {-0.25f, -0.55f}});
    });
    shape("close", [](float u, float v) {
        return std::abs(u) < 0.75f && (std::abs(u - v) < 0.26f || std::abs(u + v) < 0.26f);
    });
    shape("home", [](float u, float v) {
        bool roof = inPolygon(u, v, {{-0.9f, 0.05f}, {0.f, 0.85f}, {0.9f, 0.05f}});
        bool house = std::abs(u) < 0.6f && v > -0.8f && v <= 0.1f;
        bool door = std::abs(u) < 0.16f && v < -0.3f;
        return (roof || house) && !door;
    });
    shape("restart", [&](float u, float v) {
        float r = rlen(u, v), a = std::atan2(v, u);
        bool arc = r < 0.8f && r > 0.55f && a > -kPi * 0.8f && a < kPi * 0.6f;
        bool head = inPolygon(u, v, {{-0.95f, -0.25f}, {-0.35f, -0.25f}, {-0.65f, -0.75f}});
        return arc || head;
    });
    shape("coin", [&](float u, float v) {
        float r = rlen(u, v);
        return r <= 1.f && !(r > 0.7f && r < 0.8f);
    });
    shape("flame", [](float u, float v) {
        // A teardrop: round below, pointed on top.
        float w = v < -0.2f ? std::sqrt(std::max(0.f, 0.36f - (v + 0.2f) * (v + 0.2f) * 0.6f))
                            : 0.6f * (0.95f - v) / 1.15f;
        return std::abs(u) < w && v > -0.85f && v < 0.95f;
    });
    // The nitro flame's four pictures, played in turn: the same teardrop base, a tip that leans,
    // stretches and splits differently each time, and licks breaking off its sides.
    struct FlameFrame {
        float top;           // tip height
        float lean;          // sideways shift of the tip
        float lickL, lickR;  // heights of the side licks' bases (< -1: none)
        bool split;          // the tip forks in two
        float ripple;        // phase of the edge's wobble
    };
    const FlameFrame frames[4] = {
        {0.95f, 0.f, -2.f, -2.f, false, 0.f},
        {0.80f, 0.16f, 0.05f, -2.f, false, 1.7f},
        {0.92f, -0.14f, -2.f, -0.05f, true, 3.4f},
        {0.78f, 0.07f, 0.3f, -0.2f, false, 5.1f},
    };
    for (int k = 0; k < 4; ++k) {
        const FlameFrame f = frames[k];
        shape("flame_" + std::to_string(k + 1), [f](float u, float v) {
            if (v <= -0.85f || v >= f.top) return false;
            const float t = (v + 0.85f) / (f.top + 0.85f);  // 0 at the base, 1 at the tip
            const float x = u - f.lean * t * t;             // the tip leans, the base stays put
            float w = v < -0.2f ? std::sqrt(std::max(0.f, 0.36f - (v + 0.2f) * (v + 0.2f) * 0.6f))
                                : 0.6f * (f.top - v) / (f.top + 0.2f);
            w *= 1.f + 0.09f * std::sin(v * 9.f + f.ripple);
            bool body = std::abs(x) < w;
            if (f.split && v > f.top - 0.45f && std::abs(x) < 0.07f * (v - f.top + 0.45f) / 0.45f + 0.01f)
                body = false;
            // A lick: a thin tongue leaning outwards from the body's side.
            auto lick = [&](float base, float side) {
                if (base < -1.f || v < base || v > base + 0.55f) return false;
                const float r = (v - base) / 0.55f;
                const float cx = side * (0.3f + 0.3f * r);  // rooted in the body, curling out
                return std::abs(u - cx) < 0.16f * std::pow(1.f - r, 0.8f);
            };
            return body || lick(f.lickL, -1.f) || lick(f.lickR, 1.f);
        });
    }
    if (!cached) writeCache(cacheFile, image_);
    ++image_.version;
}

const Sprite* SpriteAtlas::find(std::string_view name) const {
    auto it = sprites_.find(std::string(name));
    return it == sprites_.end() ? nullptr : &it->second;
}

const SpriteAtlas& spriteAtlas() {
    static const SpriteAtlas atlas(sharedCacheFile());
    return atlas;
}

void setSpriteCacheFile(std::filesystem::path file) { sharedCacheFile() = std::move(file); }

}  // namespace engine::render
