#pragma once
// 2D drawing for the UI: a canvas that maps the 1280x720 reference layout to the window, and a
// draw list of images (plain, nine-sliced, filled) and text in window pixels.
#include <glm/mat2x2.hpp>
#include <glm/matrix.hpp>
#include <glm/trigonometric.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/font.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/sprites.hpp"

namespace engine::render {

/// A rectangle in canvas units: origin at the top-left, y down.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
    bool operator==(const Rect&) const = default;
};

/// Maps canvas units to window pixels. Scaling follows the height by default (match = 1), so a
/// wider phone (up to 21:9) gets a wider canvas and anchored elements spread out, never squash;
/// a screen narrower than the reference follows its width instead (a 4:3 tablet gets a canvas
/// 1280 units wide and taller than 720), so nothing laid out across the reference is cut off.
struct Canvas {
    glm::vec2 reference{1280, 720};
    float match = 1.f;  // 0: follow the width, 1: follow the height, in between: blend (log scale)
    glm::ivec2 pixels{1280, 720};
    /// The edges of the screen that a notch, rounded corners or a gesture bar take, pixels: left,
    /// top, right, bottom. Controls are laid out inside; backdrops still reach the edges.
    glm::vec4 safeInsets{0};
    /// The screen's density, pixels per inch; 160 makes a pixel one density-independent pixel (dp).
    float dpi = 160;
    /// Smallest side of a control's touch target, dp.
    static constexpr float kMinTargetDp = 48;

    float scale() const;     // pixels per canvas unit
    glm::vec2 size() const;  // canvas units across the whole window
    /// The part of the canvas clear of the insets, canvas units.
    Rect safeRect() const;
    /// Density-independent pixels per canvas unit.
    float dpPerUnit() const { return scale() * 160.f / std::max(dpi, 1.f); }
    glm::vec2 toCanvas(glm::vec2 px) const { return px / scale(); }
    glm::vec2 toPixels(glm::vec2 c) const { return c * scale(); }
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

struct ImageStyle {
    glm::vec4 color{1};
    bool sliced = true;       // nine-slice when the sprite has a border (panels)
    float sliceScale = 0.5f;  // canvas units per atlas pixel of the border
    FillMethod fill = FillMethod::None;
    float fillAmount = 1.f;  // 0..1, clamped
    /// Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial: 0 bottom, 1 right, 2 top, 3 left.
    int fillOrigin = 0;
    bool clockwise = true;  // radial only
    bool additive = false;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextStyle {
    float size = 28.f;  // canvas units (the font's pixel height at scale 1)
    glm::vec4 color{1};
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    bool wrap = true;  // break lines at spaces to fit the rect's width
    float lineSpacing = 1.f;
    /// With a minimum, text that overflows its rect at `size` (a line wider than the rect, or
    /// more lines than its height holds) is drawn smaller, down to `minSize`, until it fits; 0 keeps
    /// `size` whatever the text. The UI's labels shrink this way, so a long translation fits.
    float minSize = 0.f;
};

/// How a text lays out in a rect: the size it is drawn at and the room its lines take, canvas units.
struct TextBlock {
    float size = 0;
    float widest = 0, height = 0;
    std::size_t lines = 0;
    bool fits = false;  // inside the rect's width and height
};

/// A 2D affine map p -> m * p + t, used to turn and scale UI elements about their pivot.
struct Affine2 {
    glm::mat2 m{1.f};
    glm::vec2 t{0.f};
    glm::vec2 operator()(glm::vec2 p) const { return m * p + t; }
    Affine2 operator*(const Affine2& o) const { return {m * o.m, m * o.t + t}; }
    bool identity() const { return m == glm::mat2(1.f) && t == glm::vec2(0.f); }
    Affine2 inverse() const {
        const glm::mat2 mi = glm::inverse(m);
        return {mi, -(mi * t)};
    }
    /// Turn by `degrees` (positive = counter-clockwise on screen, y down) and scale by `scale`,
    /// both about `pivot`.
    static Affine2 about(glm::vec2 pivot, float degrees, glm::vec2 scale);
};

struct UiBatch {
    const Image* texture = nullptr;
    bool additive = false;
    std::uint32_t first = 0, count = 0;  // vertices
};

class UiDrawList {
  public:
    explicit UiDrawList(const Canvas& canvas = {}) : canvas_(canvas) {}
    void reset(const Canvas& canvas);
    const Canvas& canvas() const { return canvas_; }

    void image(const Rect& r, const Sprite& sprite, const ImageStyle& style);
    /// False (and nothing drawn) when no sprite has that name.
    bool image(const Rect& r, std::string_view sprite, const ImageStyle& style);
    /// Lays out and draws text inside `r`; returns the bounds of the laid-out lines (canvas units).
    /// A paragraph whose first strong character is right-to-left reads from the right: its Left
    /// and Right alignments swap.
    Rect text(const Rect& r, std::string_view utf8, const TextStyle& style, Font& font);
    /// The size `utf8` is drawn at in `r` (smaller than `style.size` when it shrinks to fit) and
    /// the room it takes there.
    TextBlock fit(const Rect& r, std::string_view utf8, const TextStyle& style, Font& font);
    /// Lines `utf8` breaks into at `style` inside width `w` (canvas units), for layout and tests.
    std::vector<std::u32string> breakLines(std::string_view utf8, const TextStyle& style, float w,
                                           Font& font) const;
    /// One laid-out line: code points [begin, end) of the decoded text.
    struct LineSpan {
        std::uint32_t begin = 0, end = 0;
    };

    /// Maps every vertex drawn from now on (canvas units in, canvas units out); identity by default.
    void setTransform(const Affine2& canvasTransform);

    const std::vector<SpriteVertex>& vertices() const { return vertices_; }
    const std::vector<UiBatch>& batches() const { return batches_; }

  private:
    void push(const Image* tex, bool additive, const SpriteVertex* v, std::size_t n);
    void quadPx(const Image* tex, bool additive, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0, glm::vec2 uv1,
                std::uint32_t c);
    Canvas canvas_;
    Affine2 pixelTransform_;  // the canvas transform expressed in window pixels
    bool transformed_ = false;
    std::vector<SpriteVertex> vertices_;
    std::vector<UiBatch> batches_;
    // Text scratch, kept between frames so drawing the same texts again allocates nothing.
    std::u32string text_;
    std::vector<LineSpan> lines_;
    // Scripts that need shaping (text_shaper.hpp), made when first drawn.
    Rect shapedText(const Rect& r, const TextStyle& style, FontAtlas& fa, Font& font);
    TextBlock measure(const Rect& r, std::string_view utf8, float size, const TextStyle& style, Font& font);
    class TextShaper& shaper(Font& font) const;
    mutable std::shared_ptr<class TextShaper> shaper_;
};

}  // namespace engine::render
