#include "engine/render/ui_draw.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/engine/render/default_font.hpp"

using namespace engine::render;

namespace {
Font& font() { return testing_support::defaultFont(); }
float area(const std::vector<SpriteVertex>& v) {
    float a = 0;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        glm::vec2 p = v[i].pos, q = v[i + 1].pos, r = v[i + 2].pos;
        a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
    }
    return a;
}
}  // namespace

TEST(Canvas, KeepsTheReferenceHeightFromSixteenNineToTwentyOneNine) {
    struct Case {
        glm::ivec2 px;
        float scale, width;
    } cases[] = {{{1280, 720}, 1.f, 1280.f},
                 {{1920, 1080}, 1.5f, 1280.f},
                 {{2520, 1080}, 1.5f, 1680.f},
                 {{640, 360}, 0.5f, 1280.f}};
    for (auto c : cases) {
        Canvas cv;
        cv.pixels = c.px;
        EXPECT_NEAR(cv.scale(), c.scale, 1e-4f) << c.px.x;
        EXPECT_NEAR(cv.size().x, c.width, 0.01f) << c.px.x;
        EXPECT_NEAR(cv.size().y, 720.f, 0.01f) << c.px.x;
    }
}

TEST(UiDraw, FillAmountCoversThatShareOfTheRect) {
    struct Case {
        FillMethod method;
        int origin;
        float amount;
    } cases[] = {{FillMethod::Horizontal, 0, 0.5f},  {FillMethod::Horizontal, 1, 0.25f},
                 {FillMethod::Vertical, 0, 0.7f},    {FillMethod::Radial360, 0, 0.5f},
                 {FillMethod::Radial360, 2, 0.375f}, {FillMethod::Radial360, 1, 0.875f},
                 {FillMethod::Radial360, 0, 1.f},    {FillMethod::Radial360, 0, 0.f},
                 {FillMethod::Horizontal, 0, 3.f}};
    // Radial fill sweeps an angle; amounts in eighths of a turn land on the rect's corners, where
    // the covered area equals the amount.
    for (auto c : cases) {
        UiDrawList ui;
        ImageStyle st;
        st.fill = c.method;
        st.fillOrigin = c.origin;
        st.fillAmount = c.amount;
        ui.image(Rect{100, 100, 200, 100}, "white", st);
        EXPECT_NEAR(area(ui.vertices()), 20000.f * std::clamp(c.amount, 0.f, 1.f), 1.f)
            << int(c.method) << " " << c.amount;
    }
}

TEST(UiDraw, TextBreaksAtSpacesToFitAndHonoursNewlines) {
    UiDrawList ui;
    TextStyle st;
    st.size = 24;
    auto lines = ui.breakLines("Drive the bus to the next stop", st, 160, font());
    ASSERT_GE(lines.size(), 2u);
    for (auto& l : lines) EXPECT_FALSE(l.empty());
    EXPECT_EQ(ui.breakLines("one\ntwo", st, 1000, font()).size(), 2u);
    st.wrap = false;
    EXPECT_EQ(ui.breakLines("Drive the bus to the next stop", st, 160, font()).size(), 1u);
    // Malformed UTF-8 still lays out.
    EXPECT_EQ(ui.breakLines("caf\xC3 \xFF ok", st, 1000, font()).size(), 1u);
}

TEST(UiDraw, LineBreakingKeepsSpacesNewlinesAndLongWords) {
    UiDrawList ui;
    TextStyle st;
    st.size = 24;
    // A width that holds "aaa bbb" but not "aaa bbb ccc" at 24 units.
    const float w = ui.text(Rect{0, 0, 10000, 100}, "aaa bbb", st, font()).w + 4;
    struct Case {
        const char* text;
        std::vector<std::u32string> lines;
    } cases[] = {
        {"aaa bbb ccc", {U"aaa bbb", U"ccc"}},
        {"  aaa bbb ccc", {U"aaa bbb", U"ccc"}},        // leading spaces fall away when it wraps
        {"aaa  bbb ccc", {U"aaa ", U"bbb ccc"}},        // a double space stays inside a line
        {"aaa bbb\n\nccc", {U"aaa bbb", U"", U"ccc"}},  // an empty paragraph is an empty line
        {"aaa bbb ccc\n", {U"aaa bbb", U"ccc", U""}},
        {"aaaaaaaaaaaaaaaaaaaa b", {U"aaaaaaaaaaaaaaaaaaaa", U"b"}},  // too wide: alone
        {"", {U""}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui.breakLines(c.text, st, w, font()), c.lines) << c.text;
}

TEST(UiDraw, TextAlignmentPlacesTheLinesInsideTheRect) {
    const Rect r{100, 50, 400, 100};
    struct Case {
        HAlign h;
        VAlign v;
    } cases[] = {
        {HAlign::Left, VAlign::Top}, {HAlign::Center, VAlign::Middle}, {HAlign::Right, VAlign::Bottom}};
    for (auto c : cases) {
        UiDrawList ui;
        TextStyle st;
        st.halign = c.h;
        st.valign = c.v;
        Rect b = ui.text(r, "Level 3", st, font());
        EXPECT_GE(b.x, r.x - 1);
        EXPECT_LE(b.x + b.w, r.x + r.w + 1);
        EXPECT_GE(b.y, r.y - 1);
        EXPECT_LE(b.y + b.h, r.y + r.h + 1);
        const float mid = b.x + b.w * 0.5f;
        const float want = c.h == HAlign::Left ? r.x : c.h == HAlign::Center ? r.x + r.w * 0.5f : r.x + r.w;
        const float got = c.h == HAlign::Left ? b.x : c.h == HAlign::Center ? mid : b.x + b.w;
        EXPECT_NEAR(got, want, 1);
    }
}

TEST(UiDraw, NineSlicedPanelsKeepTheirCorners) {
    UiDrawList ui;
    ui.image(Rect{0, 0, 600, 200}, "panel", ImageStyle{});
    EXPECT_EQ(ui.vertices().size(), 9u * 6u);
    // The top-left corner quad is border * sliceScale = 20 canvas units square whatever the size.
    EXPECT_NEAR(ui.vertices()[2].pos.x, 20.f, 1e-3f);
    EXPECT_NEAR(ui.vertices()[2].pos.y, 20.f, 1e-3f);
    EXPECT_FALSE(ui.image(Rect{0, 0, 10, 10}, "no_such_sprite", ImageStyle{}));
}

TEST(Sprites, TheNitroFlameHasFourDistinctFrames) {
    const SpriteAtlas& atlas = spriteAtlas();
    // Alpha of each frame's cell, sampled on the atlas.
    auto alpha = [&](const char* name) {
        const Sprite* s = atlas.find(name);
        EXPECT_TRUE(s) << name;
        std::vector<int> out;
        if (!s) return out;
        const int x0 = int(s->uv.uv0.x * float(atlas.image().width)),
                  y0 = int(s->uv.uv0.y * float(atlas.image().height));
        for (int y = 0; y < int(s->size.y); ++y)
            for (int x = 0; x < int(s->size.x); ++x) out.push_back(atlas.image().at(x0 + x, y0 + y).a);
        return out;
    };
    std::vector<std::vector<int>> frames;
    for (const char* name : {"flame_1", "flame_2", "flame_3", "flame_4"}) {
        frames.push_back(alpha(name));
        ASSERT_FALSE(frames.back().empty());
        int solid = 0;
        for (int a : frames.back()) solid += a > 128;
        const int cell = int(frames.back().size());
        EXPECT_GT(solid, cell / 8) << name;  // a flame, not a dot
        EXPECT_LT(solid, cell / 2) << name;  // a teardrop, not a block
    }
    // Every pair differs visibly: at least 3 % of the cell changes from ink to clear or back.
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j) {
            int changed = 0;
            for (std::size_t p = 0; p < frames[i].size(); ++p)
                changed += (frames[i][p] > 128) != (frames[j][p] > 128);
            EXPECT_GT(changed, int(frames[i].size()) * 3 / 100) << "flame_" << i + 1 << " vs flame_" << j + 1;
        }
    EXPECT_TRUE(atlas.find("flame"));  // the still picture stays for other screens
}

TEST(Font, KerningIsTheSameWhateverSizeWasUsedLast) {
    // Atlases of every size share one face; a pair's kerning must not follow another atlas's size.
    FontAtlas& small = font().atlas(26);
    const float te = small.kerning(U'T', U'e');
    EXPECT_LT(te, 0.f);  // DejaVu Sans tucks the "e" under the "T"'s bar
    EXPECT_GT(te, -26 * 0.2f);
    font().atlas(120).glyph(U'Q');
    EXPECT_EQ(font().atlas(26).kerning(U'T', U'e'), te);
    EXPECT_LT(font().atlas(120).kerning(U'T', U'e'), te * 3);
}

// An atlas holds only the rows its glyphs use and grows downwards; a glyph placed early still
// finds its pixels through its texture coordinates once the atlas has grown.
TEST(Font, AnAtlasGrowsAsGlyphsFillItAndEarlierGlyphsStayPut) {
    FontAtlas& fa = font().atlas(61);  // a size no other test uses
    auto ink = [&](const Glyph& g) {
        const Image& im = fa.image();
        const int x0 = int(std::lround(g.uv.uv0.x * float(im.width)));
        const int y0 = int(std::lround(g.uv.uv0.y * float(im.uvRows())));
        long sum = 0;
        for (int y = 0; y < int(g.size.y); ++y)
            for (int x = 0; x < int(g.size.x); ++x) sum += im.at(x0 + x, y0 + y).a;
        return sum;
    };
    const Glyph first = fa.glyph(U'A');
    ASSERT_TRUE(first.inAtlas);
    const long before = ink(first);
    EXPECT_GT(before, 0);
    const int rowsAtFirst = fa.image().height;
    EXPECT_LT(rowsAtFirst, fa.image().uvRows()) << "a fresh atlas holds the whole sheet";
    for (char32_t c = 33; c < 127; ++c) fa.glyph(c);
    for (char32_t c = 0xC0; c < 0x100; ++c) fa.glyph(c);
    EXPECT_GT(fa.image().height, rowsAtFirst) << "never grew";
    EXPECT_EQ(fa.image().rgba.size(), std::size_t(fa.image().width) * fa.image().height * 4);
    EXPECT_EQ(ink(fa.glyph(U'A')), before);
    const Glyph& last = fa.glyph(0xFF);
    ASSERT_TRUE(last.inAtlas);
    EXPECT_LE(last.uv.uv1.y * float(fa.image().uvRows()), float(fa.image().height));
}

// The atlas drawn at one start is read back at the next; a damaged or foreign file is drawn again
// and replaced, and the pixels are the same whichever way they came.
TEST(Sprites, TheAtlasIsKeptBetweenRunsAndADamagedCopyIsDrawnAgain) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("busline-sprites-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path file = dir / "cache" / "sprites.bin";
    const std::vector<std::uint8_t>& drawn = spriteAtlas().image().rgba;

    EXPECT_EQ(SpriteAtlas(file).image().rgba, drawn) << "first run: drawn";
    ASSERT_TRUE(fs::exists(file));
    const auto size = fs::file_size(file);
    EXPECT_EQ(SpriteAtlas(file).image().rgba, drawn) << "read back";

    auto damage = [&](const char* how) {
        if (std::string(how) == "truncated") {
            fs::resize_file(file, size / 2);
        } else if (std::string(how) == "pixel flipped") {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(size / 2));
            f.put('\x5a');
        } else {  // another build's header
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(10);
            f.put('?');
        }
    };
    for (const char* how : {"truncated", "pixel flipped", "foreign header"}) {
        damage(how);
        EXPECT_EQ(SpriteAtlas(file).image().rgba, drawn) << how;
        EXPECT_EQ(fs::file_size(file), size) << how << ": written again";
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "cache") << "a file where the folder should be";
    EXPECT_EQ(SpriteAtlas(file).image().rgba, drawn) << "a cache that cannot be written";
    EXPECT_FALSE(fs::exists(file));
    fs::remove_all(dir);
}
