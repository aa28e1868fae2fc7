/*
 * Turns rectangles, sprites and text given in canvas units into coloured, textured triangles in
 * screen pixels. Positions are multiplied by the canvas scale, cut into quads or fans, and handed
 * to push, which stores the vertices, applies the current transform and groups neighbours that
 * share a texture and blend mode into batches. Text is decoded into a shared scratch string, then
 * broken into lines here or sent to the TextShaper when the font's plain path cannot draw it.
 * Measuring and drawing overwrite the same scratch buffers, so their contents last only until the
 * next text call. The canvas must be set through reset before anything is drawn, because all sizes
 * and the transform depend on its scale.
 */
#include "engine/render/ui_draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "engine/render/text_shaper.hpp"

namespace engine::render {

// Blends the width and height ratios in log space, so equal steps of match are equal factors. With
// a 1280x720 reference, 2560x1080 pixels and match 0.5, the ratios 2 and 1.5 give sqrt(3), about
// 1.73. At 1280x960 the width ratio 1 is the cap, so the canvas becomes 1280x960 units. The max
// with 1 keeps the logarithm finite for a zero-sized window.
float Canvas::scale() const {
    const float lw = std::log2(std::max(1, pixels.x) / reference.x);
    const float lh = std::log2(std::max(1, pixels.y) / reference.y);
    // Never narrower than the reference: a screen narrower than 16:9 (a 4:3 tablet, 3:2) follows
    // its width and gets a taller canvas, so what is laid out across 1280 units stays on screen.
    return std::exp2(std::min(lw + (lh - lw) * std::clamp(match, 0.f, 1.f), lw));
}

glm::vec2 Canvas::size() const { return glm::vec2(pixels) / scale(); }

// Insets are screen pixels in the order left, top, right, bottom. Negative ones count as zero, and
// insets larger than the screen give an empty rect instead of a negative size.
Rect Canvas::safeRect() const {
    const glm::vec2 full = size();
    const glm::vec4 in = glm::max(safeInsets, glm::vec4(0)) / scale();
    return {in.x, in.y, std::max(0.f, full.x - in.x - in.z), std::max(0.f, full.y - in.y - in.w)};
}

// The scale acts first, along the unturned axes, then the rotation. The translation makes the
// pivot map to itself: doubling about (10, 0) gives t = (-10, 0), and 2 * 10 - 10 is 10 again.
Affine2 Affine2::about(glm::vec2 pivot, float degrees, glm::vec2 scale) {
    const float a = glm::radians(degrees), c = std::cos(a), s = std::sin(a);
    // With y down, a counter-clockwise turn on screen sends +x to -y.
    const glm::mat2 r{glm::vec2(c, -s), glm::vec2(s, c)};
    const glm::mat2 m = r * glm::mat2(glm::vec2(scale.x, 0), glm::vec2(0, scale.y));
    return {m, pivot - m * pivot};
}

// Affects only vertices pushed afterwards, since push bakes the transform into them. It reads the
// canvas scale at this moment, so the canvas has to be in place first.
void UiDrawList::setTransform(const Affine2& a) {
    transformed_ = !a.identity();
    // Pixels are canvas units times the scale, so only the translation changes units.
    pixelTransform_ = {a.m, a.t * canvas_.scale()};
}

// The canvas is assigned before setTransform because that call reads its scale. The shaper is left
// as it is, so its cached layouts carry over to the next frame.
void UiDrawList::reset(const Canvas& canvas) {
    canvas_ = canvas;
    setTransform({});
    vertices_.clear();
    batches_.clear();
}

// Only the last batch can be extended: joining an earlier one would change the order in which
// overlapping shapes are painted. Alternating between two textures therefore opens a new batch at
// each change.
void UiDrawList::push(const Image* tex, bool additive, const SpriteVertex* v, std::size_t n) {
    if (batches_.empty() || batches_.back().texture != tex || batches_.back().additive != additive)
        batches_.push_back({tex, additive, std::uint32_t(vertices_.size()), 0});
    const std::size_t at = vertices_.size();
    vertices_.insert(vertices_.end(), v, v + n);
    // Only the vertices just added are moved; older ones already carry the transform that was
    // current when they were pushed.
    if (transformed_)
        for (std::size_t i = at; i < vertices_.size(); ++i) {
            glm::vec3& p = vertices_[i].pos;
            const glm::vec2 q = pixelTransform_(glm::vec2(p));
            p.x = q.x, p.y = q.y;
        }
    batches_.back().count += std::uint32_t(n);
}

void UiDrawList::quadPx(const Image* tex, bool additive, glm::vec2 p0, glm::vec2 p1, glm::vec2 uv0,
                        glm::vec2 uv1, std::uint32_t c) {
    // Empty and inverted quads are dropped, which lets callers pass slices that have shrunk to
    // nothing. The test runs before the transform, so a mirroring transform does not make a quad
    // vanish.
    if (p1.x <= p0.x || p1.y <= p0.y) return;
    const SpriteVertex v[6] = {{{p0.x, p0.y, 0}, uv0, c}, {{p1.x, p0.y, 0}, {uv1.x, uv0.y}, c},
                               {{p1.x, p1.y, 0}, uv1, c}, {{p0.x, p0.y, 0}, uv0, c},
                               {{p1.x, p1.y, 0}, uv1, c}, {{p0.x, p1.y, 0}, {uv0.x, uv1.y}, c}};
    push(tex, additive, v, 6);
}

// False means that no sprite has this name. True does not promise visible output: an empty rect or
// a zero alpha still returns true.
bool UiDrawList::image(const Rect& r, std::string_view name, const ImageStyle& style) {
    const Sprite* s = spriteAtlas().find(name);
    if (!s) return false;
    image(r, *s, style);
    return true;
}

// The sprite's UVs must refer to the shared atlas, as that is the texture bound here. A fill
// method takes precedence over slicing, so a partly filled panel is stretched as a whole and its
// border is ignored.
void UiDrawList::image(const Rect& r, const Sprite& sp, const ImageStyle& st) {
    const Image* tex = &spriteAtlas().image();
    const float k = canvas_.scale();
    const glm::vec2 p0{r.x * k, r.y * k}, p1{(r.x + r.w) * k, (r.y + r.h) * k};
    const std::uint32_t c = packColor(st.color);
    const glm::vec2 uv0 = sp.uv.uv0, uv1 = sp.uv.uv1;
    if (r.w <= 0 || r.h <= 0 || st.color.a <= 0) return;

    if (st.fill != FillMethod::None) {
        const float f = std::clamp(st.fillAmount, 0.f, 1.f);
        if (f <= 0) return;
        if (st.fill == FillMethod::Horizontal || st.fill == FillMethod::Vertical) {
            // Position and UV are cut at the same fraction, so the picture is cropped, not
            // squeezed. With f = 0.25, a rect from 0 to 200 and u from 0 to 0.4, the quad ends at
            // 50 and u at 0.1.
            glm::vec2 a = p0, b = p1, ta = uv0, tb = uv1;
            if (st.fill == FillMethod::Horizontal) {
                if (st.fillOrigin == 1)
                    a.x = p1.x - (p1.x - p0.x) * f, ta.x = uv1.x - (uv1.x - uv0.x) * f;
                else
                    b.x = p0.x + (p1.x - p0.x) * f, tb.x = uv0.x + (uv1.x - uv0.x) * f;
            } else {  // y down in pixels: "bottom" origin keeps the lower part
                if (st.fillOrigin == 1)
                    b.y = p0.y + (p1.y - p0.y) * f, tb.y = uv0.y + (uv1.y - uv0.y) * f;
                else
                    a.y = p1.y - (p1.y - p0.y) * f, ta.y = uv1.y - (uv1.y - uv0.y) * f;
            }
            quadPx(tex, st.additive, a, b, ta, tb, c);
            return;
        }
        // Radial: a fan from the centre sweeping f of a turn from the origin side, in local
        // coordinates u, v in [-1, 1] (v up); corners of the rect are extra fan points so every
        // triangle edge on the rim is straight.
        const float kTau = 6.2831853f;
        // With v up, origins 0 to 3 start at the bottom, right, top and left. Values outside that
        // range are clamped to keep the index valid.
        const float start =
            std::array<float, 4>{-kTau / 4, 0.f, kTau / 4, kTau / 2}[std::clamp(st.fillOrigin, 0, 3)];
        const float dir = st.clockwise ? -1.f : 1.f;
        const float sweep = f * kTau;
        // Stretches a direction until its larger component is 1 in size, which puts the point on
        // the square's edge. The divisor cannot be zero, as sine and cosine never vanish together.
        auto rim = [](float a) {
            glm::vec2 d{std::cos(a), std::sin(a)};
            return d / std::max(std::abs(d.x), std::abs(d.y));
        };
        // The start, the corners passed (8 tried: two turns' worth), the end: at most 10 angles.
        std::array<float, 10> angleBuf{};
        std::size_t count = 0;
        angleBuf[count++] = 0.f;
        for (int i = 0; i < 8; ++i) {
            // Corner angles relative to the start, in sweep direction.
            float corner = kTau / 8 + i * kTau / 4;
            // Adding four turns keeps the argument of fmod positive in both directions. Clockwise
            // from the top (90 degrees) with f = 0.25, the corner at 45 degrees has rel 45 and
            // lies inside the sweep of 90, so the fan has two triangles: 0 to 45 and 45 to 90.
            float rel = std::fmod(((corner - start) * dir) + 4 * kTau, kTau);
            // The margins leave out a corner that coincides with the start or the end, which would
            // add a triangle without area.
            if (rel > 1e-5f && rel < sweep - 1e-5f) angleBuf[count++] = rel;
        }
        angleBuf[count++] = sweep;
        // std::unique removes only equal neighbours, so the angles must be sorted first; the order
        // also makes each adjacent pair one triangle of the fan.
        std::sort(angleBuf.begin(), angleBuf.begin() + count);
        const std::span<const float> angles(
            angleBuf.data(),
            std::size_t(std::unique(angleBuf.begin(), angleBuf.begin() + count) - angleBuf.begin()));
        // Maps local coordinates to position and UV together, so the texture stays fixed while the
        // sweep changes. The vertical axis is flipped because v points up and pixels run down.
        auto toVertex = [&](glm::vec2 uv) {
            const float tx = (uv.x + 1) * 0.5f, ty = (1 - uv.y) * 0.5f;
            return SpriteVertex{{p0.x + (p1.x - p0.x) * tx, p0.y + (p1.y - p0.y) * ty, 0},
                                {uv0.x + (uv1.x - uv0.x) * tx, uv0.y + (uv1.y - uv0.y) * ty},
                                c};
        };
        const SpriteVertex centre = toVertex({0, 0});
        for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
            SpriteVertex tri[3] = {centre, toVertex(rim(start + dir * angles[i])),
                                   toVertex(rim(start + dir * angles[i + 1]))};
            push(tex, st.additive, tri, 3);
        }
        return;
    }

    if (st.sliced && sp.border != glm::vec4(0)) {
        // Nine-slice: corners keep their size (scaled), edges and centre stretch.
        const glm::vec2 atlasPx = glm::vec2(tex->width, tex->height);
        float bl = sp.border.x * st.sliceScale * k, bt = sp.border.y * st.sliceScale * k;
        float br = sp.border.z * st.sliceScale * k, bb = sp.border.w * st.sliceScale * k;
        // Shrinks opposite borders together when the rect cannot hold both. For a width of 30 and
        // borders of 20 and 20, sx is 0.75, each becomes 15 and the middle column has no width
        // left. The small floor avoids dividing by zero when both borders are zero.
        const float sx = std::min(1.f, (p1.x - p0.x) / std::max(1e-3f, bl + br));
        const float sy = std::min(1.f, (p1.y - p0.y) / std::max(1e-3f, bt + bb));
        bl *= sx, br *= sx, bt *= sy, bb *= sy;
        const float xs[4] = {p0.x, p0.x + bl, p1.x - br, p1.x};
        const float ys[4] = {p0.y, p0.y + bt, p1.y - bb, p1.y};
        // The UV cuts use the unscaled border, so a corner shows its whole piece of the atlas even
        // when it is drawn larger or smaller.
        const float us[4] = {uv0.x, uv0.x + sp.border.x / atlasPx.x, uv1.x - sp.border.z / atlasPx.x, uv1.x};
        const float vs[4] = {uv0.y, uv0.y + sp.border.y / atlasPx.y, uv1.y - sp.border.w / atlasPx.y, uv1.y};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                quadPx(tex, st.additive, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]},
                       {us[i + 1], vs[j + 1]}, c);
        return;
    }
    quadPx(tex, st.additive, p0, p1, uv0, uv1, c);
}

namespace {

// Adds kerning only between characters of the same line. The drawing loop in text steps the same
// way, so alignment relies on the two staying in agreement.
float lineWidth(const std::u32string& text, UiDrawList::LineSpan line, FontAtlas& fa) {
    float x = 0;
    for (std::uint32_t i = line.begin; i < line.end; ++i)
        x += fa.glyph(text[i]).advance + (i > line.begin ? fa.kerning(text[i - 1], text[i]) : 0.f);
    return x;
}

/// Breaks decoded `text` into `out` (replacing its lines) inside `maxW` pixels: paragraphs at
/// newlines, and with wrapping on, greedily at spaces; a single word wider than the rect stands
/// alone. Lines are spans of `text`, so nothing is copied.
void breakInto(const std::u32string& text, bool wrap, float maxW, FontAtlas& fa,
               std::vector<UiDrawList::LineSpan>& out) {
    using Span = UiDrawList::LineSpan;
    out.clear();
    const auto n = std::uint32_t(text.size());
    std::uint32_t p = 0;
    // Runs at least once, so empty text yields one empty line, and a trailing newline yields an
    // empty last line.
    while (true) {
        std::uint32_t nl = p;
        while (nl < n && text[nl] != U'\n') ++nl;
        const Span para{p, nl};
        if (!wrap || lineWidth(text, para, fa) <= maxW) {
            out.push_back(para);
        } else {
            // Words are split at every space, so a line is always one stretch of the text: the
            // line so far, the space, and the next word.
            Span line{p, p};
            std::uint32_t i = p;
            while (i < nl) {
                std::uint32_t sp = i;
                while (sp < nl && text[sp] != U' ') ++sp;
                const Span word{i, sp};
                // An empty line is replaced by the next word, so spaces at the start of a wrapped
                // line are dropped. If "aa bb" fits but "aa bb cc" does not, the trial {0, 8}
                // fails, {0, 5} is stored and the next line starts as {6, 8}; the space at 5
                // belongs to neither.
                const Span trial = line.begin == line.end ? word : Span{line.begin, word.end};
                if (line.begin != line.end && lineWidth(text, trial, fa) > maxW) {
                    out.push_back(line);
                    line = word;
                } else {
                    line = trial;
                }
                if (sp == nl) break;
                i = sp + 1;
            }
            out.push_back(line);
        }
        if (nl == n) break;
        p = nl + 1;
    }
}

}  // namespace

// Returns copies, so the lines stay valid after later text calls. It uses st.size as given and
// does not shrink towards minSize the way text does.
std::vector<std::u32string> UiDrawList::breakLines(std::string_view utf8, const TextStyle& st, float w,
                                                   Font& font) const {
    FontAtlas& fa = font.atlas(int(std::lround(st.size * canvas_.scale())));
    const std::u32string text = decodeUtf8(utf8);
    if (TextShaper::needed(text, font)) {
        std::vector<std::u32string> lines;
        for (const auto& l : shaper(font).layout(text, st.wrap, w * canvas_.scale(), fa, font).lines)
            lines.push_back(text.substr(l.begin, l.end - l.begin));
        return lines;
    }
    std::vector<LineSpan> spans;
    breakInto(text, st.wrap, w * canvas_.scale(), fa, spans);
    std::vector<std::u32string> lines;
    for (const LineSpan& l : spans) lines.push_back(text.substr(l.begin, l.end - l.begin));
    return lines;
}

// Lays the text out at the given size, not at st.size, which lets fit try several sizes with one
// style. The results are in canvas units.
TextBlock UiDrawList::measure(const Rect& r, std::string_view utf8, float size, const TextStyle& st,
                              Font& font) {
    const float k = canvas_.scale();
    FontAtlas& fa = font.atlas(int(std::lround(size * k)));
    decodeUtf8(utf8, text_);
    TextBlock b;
    b.size = size;
    float widest = 0;
    if (TextShaper::needed(text_, font)) {
        const auto& layout = shaper(font).layout(text_, st.wrap, r.w * k, fa, font);
        for (const auto& l : layout.lines) widest = std::max(widest, l.width);
        b.lines = layout.lines.size();
    } else {
        breakInto(text_, st.wrap, r.w * k, fa, lines_);
        for (const LineSpan& l : lines_) widest = std::max(widest, lineWidth(text_, l, fa));
        b.lines = lines_.size();
    }
    b.widest = widest / k;
    b.height = fa.lineHeight() * st.lineSpacing * float(b.lines) / k;
    // Half a pixel of slack for rounding; the last line's gap below the letters may hang out.
    const float lineGap = (fa.lineHeight() - float(fa.pixelSize())) / k;
    // With scale 1, line height 24 and pixel size 20, the gap is 4, so two lines of total height
    // 48 still fit a rect 44 high.
    b.fits = b.widest <= r.w + 0.5f / k && b.height - std::max(0.f, lineGap) <= r.h + 0.5f / k;
    return b;
}

// From size 20 with minSize 15 it tries 20, 18, 16 and 15. The smallest size is returned even when
// the text still overflows, so callers must check fits.
TextBlock UiDrawList::fit(const Rect& r, std::string_view utf8, const TextStyle& st, Font& font) {
    TextBlock b = measure(r, utf8, st.size, st, font);
    if (b.fits || st.minSize <= 0 || st.minSize >= st.size) return b;
    // Smaller in steps of a tenth of the size, so a label settles on one of a few sizes.
    for (float s = st.size * 0.9f;; s = std::max(st.minSize, s - st.size * 0.1f)) {
        // The first step may already be below the minimum: size 20 with minSize 19 starts at 18,
        // is measured at 19 and ends there.
        b = measure(r, utf8, std::max(s, st.minSize), st, font);
        if (b.fits || s <= st.minSize) return b;
    }
}

Rect UiDrawList::text(const Rect& r, std::string_view utf8, const TextStyle& style, Font& font) {
    TextStyle st = style;
    if (st.minSize > 0) st.size = fit(r, utf8, style, font).size;
    const float k = canvas_.scale();
    FontAtlas& fa = font.atlas(int(std::lround(st.size * k)));
    const std::uint32_t c = packColor(st.color);
    decodeUtf8(utf8, text_);
    if (TextShaper::needed(text_, font)) return shapedText(r, st, fa, font);
    breakInto(text_, st.wrap, r.w * k, fa, lines_);
    const std::vector<LineSpan>& lines = lines_;
    const float lineH = fa.lineHeight() * st.lineSpacing;
    const float blockH = lineH * lines.size();
    const float rx0 = r.x * k, ry0 = r.y * k, rw = r.w * k, rh = r.h * k;
    float top = st.valign == VAlign::Top      ? ry0
                : st.valign == VAlign::Middle ? ry0 + (rh - blockH) * 0.5f
                                              : ry0 + rh - blockH;
    // The bounds are in canvas units and do not include the current transform. With nothing of any
    // width drawn, they keep the rect's left edge and zero width.
    Rect bounds{r.x, top / k, 0, blockH / k};
    float minX = 1e30f, maxX = -1e30f;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const LineSpan line = lines[li];
        const float w = lineWidth(text_, line, fa);
        float x = st.halign == HAlign::Left     ? rx0
                  : st.halign == HAlign::Center ? rx0 + (rw - w) * 0.5f
                                                : rx0 + rw - w;
        x = std::round(x);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x + w);
        // Extra line spacing is split evenly above and below the letters: a line height of 20 with
        // spacing 1.5 gives a pitch of 30 and moves the baseline down by 5.
        const float baseline =
            std::round(top + lineH * li + fa.ascender() + (lineH - fa.lineHeight()) * 0.5f);
        for (std::uint32_t i = line.begin; i < line.end; ++i) {
            if (i > line.begin) x += fa.kerning(text_[i - 1], text_[i]);
            const Glyph& g = fa.glyph(text_[i]);
            // A glyph without a picture in the atlas draws nothing but still advances the pen.
            if (g.inAtlas) {
                glm::vec2 a{x + g.bearing.x, baseline - g.bearing.y};
                quadPx(&fa.image(), false, a, a + g.size, g.uv.uv0, g.uv.uv1, c);
            }
            x += g.advance;
        }
    }
    if (!lines.empty() && maxX > minX) {
        bounds.x = minX / k;
        bounds.w = (maxX - minX) / k;
    }
    return bounds;
}

// Made on the first text that needs shaping, so a list with only plain text never creates a
// HarfBuzz buffer.
TextShaper& UiDrawList::shaper(Font&) const {
    if (!shaper_) shaper_ = std::make_shared<TextShaper>();
    return *shaper_;
}

// Expects text_ to hold the decoded text and fa to match the final size, as text arranges before
// calling.
Rect UiDrawList::shapedText(const Rect& r, const TextStyle& st, FontAtlas& fa, Font& font) {
    const float k = canvas_.scale();
    const std::uint32_t c = packColor(st.color);
    // This reference points into the shaper's cache, which a later layout call may clear, so no
    // other text may be laid out while it is in use.
    const TextShaper::Layout& layout = shaper(font).layout(text_, st.wrap, r.w * k, fa, font);
    const float lineH = fa.lineHeight() * st.lineSpacing;
    const float blockH = lineH * float(layout.lines.size());
    const float rx0 = r.x * k, ry0 = r.y * k, rw = r.w * k, rh = r.h * k;
    const float top = st.valign == VAlign::Top      ? ry0
                      : st.valign == VAlign::Middle ? ry0 + (rh - blockH) * 0.5f
                                                    : ry0 + rh - blockH;
    Rect bounds{r.x, top / k, 0, blockH / k};
    float minX = 1e30f, maxX = -1e30f;
    for (std::size_t li = 0; li < layout.lines.size(); ++li) {
        const TextShaper::Line& line = layout.lines[li];
        HAlign h = st.halign;
        // Left and right swap for a right-to-left paragraph, so Left means the side where reading
        // starts.
        if (line.rightToLeft && h != HAlign::Center) h = h == HAlign::Left ? HAlign::Right : HAlign::Left;
        float x = h == HAlign::Left     ? rx0
                  : h == HAlign::Center ? rx0 + (rw - line.width) * 0.5f
                                        : rx0 + rw - line.width;
        x = std::round(x);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x + line.width);
        const float baseline =
            std::round(top + lineH * float(li) + fa.ascender() + (lineH - fa.lineHeight()) * 0.5f);
        for (std::uint32_t i = line.firstGlyph; i < line.firstGlyph + line.glyphCount; ++i) {
            const TextShaper::PlacedGlyph& pg = layout.glyphs[i];
            const Glyph& g = fa.glyphAt(pg.face, pg.index);
            // Skipping needs no pen step here, because each placed glyph already holds its full
            // offset from the line's start.
            if (!g.inAtlas) continue;
            // The shaper's y points up, so it is subtracted: baseline 100, offset 3.4 and bearing
            // 12 put the glyph's top at 85.
            const glm::vec2 a{std::round(x + pg.x) + g.bearing.x, baseline - std::round(pg.y) - g.bearing.y};
            quadPx(&fa.image(), false, a, a + g.size, g.uv.uv0, g.uv.uv1, c);
        }
    }
    if (!layout.lines.empty() && maxX > minX) {
        bounds.x = minX / k;
        bounds.w = (maxX - minX) / k;
    }
    return bounds;
}

}  // namespace engine::render
