#include "engine/render/text_shaper.hpp"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <numeric>

namespace engine::render {

namespace {

constexpr char32_t kShapedFrom = 0x0590;  // Hebrew onwards: the scripts the plain path cannot draw
constexpr std::size_t kMaxCached = 512;   // layouts kept; past that the cache starts again

hb_buffer_t* bufferOf(void* b) { return static_cast<hb_buffer_t*>(b); }

std::uint64_t hashOf(const std::u32string& text, int pixelSize, bool wrap, float maxWidth) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char32_t c : text) mix(c);
    mix(std::uint64_t(pixelSize));
    mix(wrap);
    mix(std::uint64_t(std::lround(maxWidth * 4)));
    return h;
}

}  // namespace

TextShaper::TextShaper() : buffer_(hb_buffer_create()) {}

TextShaper::~TextShaper() { hb_buffer_destroy(bufferOf(buffer_)); }

bool TextShaper::needed(const std::u32string& text, Font& font) {
    for (char32_t c : text) {
        if (c < 0x80) continue;
        if (c >= kShapedFrom || !font.has(0, c)) return true;
    }
    return false;
}

// Embedding levels of the paragraph [begin, end) into levels_ (indexed by position in the text).
void TextShaper::levelsOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end,
                          bool& rightToLeft) {
    const auto n = FriBidiStrIndex(end - begin);
    if (levels_.size() < text.size()) levels_.resize(text.size());
    rightToLeft = false;
    if (n == 0) return;
    types_.resize(std::size_t(n));
    brackets_.resize(std::size_t(n));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data() + begin);
    fribidi_get_bidi_types(chars, n, types_.data());
    fribidi_get_bracket_types(chars, n, types_.data(), brackets_.data());
    FriBidiParType base = FRIBIDI_PAR_ON;  // from the paragraph's first strong character
    auto* levels = reinterpret_cast<FriBidiLevel*>(levels_.data() + begin);
    if (fribidi_get_par_embedding_levels_ex(types_.data(), brackets_.data(), n, &base, levels) == 0) {
        std::fill(levels, levels + n, FriBidiLevel(0));
        return;
    }
    rightToLeft = FRIBIDI_IS_RTL(base);
}

// Runs of one level and one face over [begin, end), in logical order, into runs_. A character
// stays in the run's face while that face has it (spaces and punctuation between Arabic words
// stay Arabic), and starts a new run in the face that has it otherwise.
void TextShaper::runsOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end, Font& font) {
    runs_.clear();
    for (std::uint32_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        const int level = levels_[i];
        if (!runs_.empty() && runs_.back().level == level && font.has(runs_.back().face, c)) {
            runs_.back().end = i + 1;
            continue;
        }
        int face = font.faceFor(c);
        if (face < 0) face = runs_.empty() ? 0 : runs_.back().face;  // drawn as that face's box
        if (!runs_.empty() && runs_.back().level == level && runs_.back().face == face) {
            runs_.back().end = i + 1;
            continue;
        }
        Run r;
        r.begin = i;
        r.end = i + 1;
        r.level = level;
        r.face = face;
        runs_.push_back(r);
    }
}

// Shapes every run of runs_ into shaped_ (each run's glyphs in visual order); the total advance.
float TextShaper::shapeRuns(const std::u32string& text, FontAtlas& atlas) {
    shaped_.clear();
    float total = 0;
    hb_buffer_t* buf = bufferOf(buffer_);
    for (Run& r : runs_) {
        r.firstGlyph = std::uint32_t(shaped_.size());
        r.advance = 0;
        auto* font = static_cast<hb_font_t*>(atlas.shaper(r.face));
        if (!font) {
            r.glyphCount = 0;
            continue;
        }
        hb_buffer_clear_contents(buf);
        // The whole text as context, so letters join across a run's edges as they should.
        hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(text.data()), int(text.size()),
                            r.begin, int(r.end - r.begin));
        hb_buffer_set_direction(buf, (r.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
        for (unsigned g = 0; g < count; ++g) {
            shaped_.push_back(
                {info[g].codepoint, pos[g].x_advance / 64.f, pos[g].x_offset / 64.f, pos[g].y_offset / 64.f});
            r.advance += pos[g].x_advance / 64.f;
        }
        r.glyphCount = count;
        total += r.advance;
    }
    return total;
}

float TextShaper::widthOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end,
                          FontAtlas& atlas, Font& font) {
    runsOf(text, begin, end, font);
    return shapeRuns(text, atlas);
}

void TextShaper::emitLine(const std::u32string& text, std::uint32_t begin, std::uint32_t end,
                          bool rightToLeft, FontAtlas& atlas, Font& font, Layout& out) {
    Line line;
    line.begin = begin;
    line.end = end;
    line.rightToLeft = rightToLeft;
    line.firstGlyph = std::uint32_t(out.glyphs.size());
    runsOf(text, begin, end, font);
    shapeRuns(text, atlas);
    // Visual order of the runs (rule L2): from the highest level down to the lowest odd one,
    // every stretch of runs at that level or above is reversed.
    order_.resize(runs_.size());
    std::iota(order_.begin(), order_.end(), std::size_t(0));
    int highest = 0, lowestOdd = 127;
    for (const Run& r : runs_) {
        highest = std::max(highest, r.level);
        if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (std::size_t i = 0; i < order_.size();) {
            if (runs_[order_[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order_.size() && runs_[order_[j]].level >= level) ++j;
            std::reverse(order_.begin() + std::ptrdiff_t(i), order_.begin() + std::ptrdiff_t(j));
            i = j;
        }
    float pen = 0;
    for (std::size_t o : order_) {
        const Run& r = runs_[o];
        for (std::uint32_t g = r.firstGlyph; g < r.firstGlyph + r.glyphCount; ++g) {
            const Shaped& s = shaped_[g];
            out.glyphs.push_back({r.face, s.index, pen + s.xOffset, s.yOffset});
            pen += s.advance;
        }
    }
    line.glyphCount = std::uint32_t(out.glyphs.size()) - line.firstGlyph;
    line.width = pen;
    out.lines.push_back(line);
}

const TextShaper::Layout& TextShaper::layout(const std::u32string& text, bool wrap, float maxWidth,
                                             FontAtlas& atlas, Font& font) {
    const std::uint64_t h = hashOf(text, atlas.pixelSize(), wrap, maxWidth);
    if (auto it = cache_.find(h); it != cache_.end())
        for (Cached& c : it->second)
            if (c.key.pixelSize == atlas.pixelSize() && c.key.wrap == wrap && c.key.maxWidth == maxWidth &&
                c.key.text == text)
                return c.layout;
    if (cached_ >= kMaxCached) {
        cache_.clear();
        cached_ = 0;
    }
    auto& slot = cache_[h];
    slot.push_back({{text, atlas.pixelSize(), wrap, maxWidth}, {}});
    ++cached_;
    Layout& out = slot.back().layout;

    const auto n = std::uint32_t(text.size());
    std::uint32_t p = 0;
    while (true) {
        std::uint32_t nl = p;
        while (nl < n && text[nl] != U'\n') ++nl;
        bool rtl = false;
        levelsOf(text, p, nl, rtl);
        if (!wrap || widthOf(text, p, nl, atlas, font) <= maxWidth) {
            emitLine(text, p, nl, rtl, atlas, font, out);
        } else {
            // Greedy at spaces, as the plain path breaks: a line is the line so far, the space
            // and the next word while they fit.
            std::uint32_t lineBegin = p, lineEnd = p, i = p;
            while (i < nl) {
                std::uint32_t sp = i;
                while (sp < nl && text[sp] != U' ') ++sp;
                if (lineBegin == lineEnd) {
                    lineBegin = i;
                    lineEnd = sp;
                } else if (widthOf(text, lineBegin, sp, atlas, font) > maxWidth) {
                    emitLine(text, lineBegin, lineEnd, rtl, atlas, font, out);
                    lineBegin = i;
                    lineEnd = sp;
                } else {
                    lineEnd = sp;
                }
                if (sp == nl) break;
                i = sp + 1;
            }
            emitLine(text, lineBegin, lineEnd, rtl, atlas, font, out);
        }
        if (nl == n) break;
        p = nl + 1;
    }
    return out;
}

}  // namespace engine::render
