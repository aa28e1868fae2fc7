// Text beyond what the first font draws one glyph per character: fallback fonts, shaping and
// right-to-left order, as a translated screen or a player's account name needs them.
#include <gtest/gtest.h>

#include "engine/render/text_shaper.hpp"
#include "engine/render/ui_draw.hpp"
#include "tests/engine/render/default_font.hpp"

using namespace engine::render;

namespace {

Font& font() { return testing_support::defaultFont(); }

// The one line `text` lays out to at 32 px.
struct Shaped {
    TextShaper::Line line;
    std::vector<TextShaper::PlacedGlyph> glyphs;
};
Shaped shape(const std::u32string& text) {
    static TextShaper shaper;
    const auto& l = shaper.layout(text, false, 1e6f, font().atlas(32), font());
    EXPECT_EQ(l.lines.size(), 1u);
    Shaped s{l.lines.at(0), {}};
    s.glyphs.assign(l.glyphs.begin() + s.line.firstGlyph,
                    l.glyphs.begin() + s.line.firstGlyph + s.line.glyphCount);
    return s;
}

bool allDrawn(const Shaped& s) {
    for (const auto& g : s.glyphs)
        if (g.index == 0) return false;  // the font's box
    return true;
}

TEST(TextShaping, ScriptsDrawFromTheirOwnFontsShapedAsTheyAreWritten) {
    struct Case {
        const char* what;
        std::u32string text;
        bool fewerGlyphs;  // conjuncts and ligatures take fewer glyphs than characters
        bool rightToLeft;
    } cases[] = {
        {"Devanagari conjuncts", U"\u0915\u094d\u0937\u093f \u0939\u093f\u0928\u094d\u0926\u0940", true,
         false},
        {"Arabic lam-alef", U"\u0644\u0627 \u0633\u0644\u0627\u0645", true, true},
        {"Hebrew", U"\u05e9\u05dc\u05d5\u05dd", false, true},
        {"CJK name", U"\u674e\u5c0f\u9f99", false, false},
        {"Hangul and kana", U"\uae40\ubbfc\uc900 \u3055\u304f\u3089", false, false},
        {"Thai", U"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", false, false},
        {"emoji in a name", U"\U0001F68C\U0001F600", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(TextShaper::needed(c.text, font()));
        const Shaped s = shape(c.text);
        EXPECT_TRUE(allDrawn(s)) << "a glyph drew as a box";
        EXPECT_NE(s.glyphs.at(0).face, 0) << "DejaVu Sans is not the font for it";
        EXPECT_EQ(s.glyphs.size() < c.text.size(), c.fewerGlyphs);
        EXPECT_EQ(s.line.rightToLeft, c.rightToLeft);
        EXPECT_GT(s.line.width, 0.f);
        for (const auto& g : s.glyphs) {
            const Glyph& drawn = font().atlas(32).glyphAt(g.face, g.index);
            EXPECT_TRUE(drawn.inAtlas || drawn.size.x == 0);
        }
    }
    // Latin, Greek and Cyrillic stay on the first font's plain path.
    for (const std::u32string t : {U"Open door", U"\u00c9t\u00e9 \u00fc\u00df",
                                   U"\u041e\u0442\u043a\u0440\u044b\u0442\u044c", U"\u03b1\u03b2\u03b3"})
        EXPECT_FALSE(TextShaper::needed(t, font()));
}

TEST(TextShaping, RightToLeftRunsReadFromTheRightInsideEitherDirection) {
    // "Kai" then an Arabic word: a left-to-right line; the Arabic sits right of "Kai", its
    // first letter rightmost.
    const Shaped mixed = shape(U"Kai \u0628\u0627\u0628");
    EXPECT_FALSE(mixed.line.rightToLeft);
    ASSERT_GE(mixed.glyphs.size(), 5u);
    EXPECT_EQ(mixed.glyphs.front().face, 0) << "K comes first, from the first font";
    const Shaped arabicOnly = shape(U"\u0628\u0627\u0628");
    const auto& firstArabicLetter = arabicOnly.glyphs.back();  // visual order: first letter last
    EXPECT_EQ(mixed.glyphs.back().index, firstArabicLetter.index);
    // An Arabic label with a number: the paragraph reads right to left and the digits keep their
    // own order.
    const Shaped points = shape(U"\u0627\u0644\u0646\u0642\u0627\u0637: 120");
    EXPECT_TRUE(points.line.rightToLeft);
    std::vector<unsigned> digits, alone;
    for (const auto& g : points.glyphs)
        if (g.face == 0) digits.push_back(g.index);
    for (const auto& g : shape(U"120").glyphs) alone.push_back(g.index);
    EXPECT_EQ(digits, alone);
    EXPECT_EQ(points.glyphs.front().face, 0) << "the number stands at the line's left end";
    EXPECT_NE(points.glyphs.back().face, 0) << "the word starts at its right end";
}

TEST(TextShaping, LongTextWrapsAtSpacesAndRightToLeftLinesAlignRight) {
    UiDrawList list;
    TextStyle st;
    st.size = 28;
    const std::string arabic =
        "\u0627\u0635\u0637\u062d\u0628 \u0627\u0644\u0631\u0643\u0627\u0628 "
        "\u0645\u0646 \u0643\u0644 \u0645\u062d\u0637\u0629";
    const auto lines = list.breakLines(arabic, st, 150, font());
    ASSERT_GT(lines.size(), 1u);
    std::u32string joined;
    for (const auto& l : lines) joined += (joined.empty() ? U"" : U" ") + l;
    EXPECT_EQ(joined, decodeUtf8(arabic)) << "every word once, in order";
    // Left-aligned, as the scene asks, yet read from the right: its ink ends at the rect's right.
    const Rect r{100, 100, 600, 60};
    const Rect ink = list.text(r, arabic, st, font());
    EXPECT_NEAR(ink.x + ink.w, r.x + r.w, 2.f);
    EXPECT_GT(ink.x, r.x + 10);
    st.halign = HAlign::Right;
    const Rect right = list.text(r, arabic, st, font());
    EXPECT_NEAR(right.x, r.x, 2.f) << "and Right reads as the start of the line, the left";
}

TEST(TextShaping, ACharacterNoFontHasDrawsAsABoxWithoutStoppingTheText) {
    const Shaped s = shape(U"\u0939\U0010FFFD\u0939");
    EXPECT_EQ(s.glyphs.size(), 3u);
    EXPECT_GT(s.line.width, 0.f);
}

// A font that cannot be opened fails with its name, whether it came as a file or as bytes of the
// content; a fallback that cannot be opened is passed over rather than failing the font.
TEST(TextShaping, AFontThatCannotBeOpenedFailsWithItsNameAndABadFallbackIsPassedOver) {
    auto missing = Font::load("/no/such/font.ttf", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot load font '/no/such/font.ttf'");
    auto garbage = Font::loadBytes("not a font at all", "content fonts/Broken.ttf", {});
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), "cannot load font 'content fonts/Broken.ttf'");

    auto withBadFallback = Font::load(kDefaultFontPath, {"/no/such/fallback.ttf"});
    ASSERT_TRUE(withBadFallback) << withBadFallback.error();
    Font& f = **withBadFallback;
    EXPECT_EQ(f.faceCount(), 2);
    EXPECT_EQ(f.faceFor(U'A'), 0);
    EXPECT_EQ(f.faceFor(U'\u4e2d'), -1);  // only the broken fallback could have had it
}

}  // namespace
