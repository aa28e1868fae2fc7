#pragma once
// Text in scripts that need more than a glyph per character: Devanagari's conjuncts and vowel
// signs, Arabic's joined letter forms, right-to-left order, characters from fallback fonts.
// FriBidi gives each character its embedding level (the Unicode bidirectional algorithm),
// HarfBuzz shapes each run of one level and one font, and the runs of a line are put in visual
// order. Latin, Greek and Cyrillic text the first font has takes the plain path of UiDrawList,
// which needs none of this.
//
// Layouts are kept by text, size and width: a label drawn again the next frame costs a lookup, and
// allocates nothing (FriBidi allocates as it runs).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/font.hpp"

namespace engine::render {

class TextShaper {
  public:
    struct PlacedGlyph {
        int face = 0;
        unsigned index = 0;
        float x = 0, y = 0;  // pixels from the line's start on its baseline (y up)
    };
    struct Line {
        std::uint32_t begin = 0, end = 0;              // code points [begin, end) of the text, logical order
        std::uint32_t firstGlyph = 0, glyphCount = 0;  // in visual order, left to right
        float width = 0;                               // pixels
        bool rightToLeft = false;                      // the paragraph's direction: aligns to the right
    };
    struct Layout {
        std::vector<Line> lines;
        std::vector<PlacedGlyph> glyphs;
    };

    TextShaper();
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    /// True when `text` needs this path: a character at or past U+0590, or one the first font
    /// lacks.
    static bool needed(const std::u32string& text, Font& font);

    /// `text` broken into lines (paragraphs at newlines; with `wrap`, greedily at spaces inside
    /// `maxWidth` pixels, a single wider word standing alone) and shaped at the atlas's size.
    const Layout& layout(const std::u32string& text, bool wrap, float maxWidth, FontAtlas& atlas, Font& font);

  private:
    struct Run {
        std::uint32_t begin = 0, end = 0;
        int level = 0, face = 0;
        std::uint32_t firstGlyph = 0, glyphCount = 0;
        float advance = 0;
    };
    void levelsOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end, bool& rightToLeft);
    void runsOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end, Font& font);
    float shapeRuns(const std::u32string& text, FontAtlas& atlas);
    float widthOf(const std::u32string& text, std::uint32_t begin, std::uint32_t end, FontAtlas& atlas,
                  Font& font);
    void emitLine(const std::u32string& text, std::uint32_t begin, std::uint32_t end, bool rightToLeft,
                  FontAtlas& atlas, Font& font, Layout& out);

    struct Key {
        std::u32string text;
        int pixelSize = 0;
        bool wrap = false;
        float maxWidth = 0;
    };
    struct Cached {
        Key key;
        Layout layout;
    };
    std::unordered_map<std::uint64_t, std::vector<Cached>> cache_;
    std::size_t cached_ = 0;

    void* buffer_ = nullptr;  // hb_buffer_t*, reused
    // Scratch, reused: bidi classes, brackets and levels of a paragraph; runs and their glyphs.
    std::vector<std::uint32_t> types_, brackets_;
    std::vector<std::int8_t> levels_;
    std::vector<Run> runs_;
    std::vector<std::size_t> order_;
    struct Shaped {
        unsigned index;
        float advance, xOffset, yOffset;
    };
    std::vector<Shaped> shaped_;
};

}  // namespace engine::render
