/*
 * Turns characters into packed glyph bitmaps and pixel metrics. A Font owns the FreeType library,
 * the list of faces and one FontAtlas per pixel size; an atlas is asked for glyphs by character or
 * by face and glyph index, and both routes end in rasterise, which packs the bitmap into the atlas
 * image. Atlases of different sizes share the same FT_Face, which holds one current size, so code
 * that reads scaled values sets the size first. Atlases point back into their Font and are
 * destroyed with it, so references to them must not outlive it.
 */
#include "engine/render/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace engine::render {
namespace {
constexpr int kAtlasSize = 1024;
// Rows an atlas holds at first; it doubles as glyphs fill it, up to kAtlasSize. A menu's few
// glyphs of a size need a few dozen rows, not the 4 MB of a whole atlas to clear and upload.
constexpr int kAtlasFirstRows = 64;
// kAsciiEnd is exclusive: 32 to 126 makes 95 characters, so a table of pairs has 95 * 95 = 9025
// entries.
constexpr char32_t kAsciiFirst = 32, kAsciiEnd = 127;  // printable ASCII
constexpr std::size_t kAsciiCount = kAsciiEnd - kAsciiFirst;
FT_Face faceOf(void* f) { return static_cast<FT_Face>(f); }
// The one place a font file is opened (the first face of a collection); null when it cannot be.
FT_Face openFontFile(FT_Library lib, const std::string& path) {
    // The error_code overload reports a bad path as false instead of throwing.
    std::error_code ec;
    FT_Face face = nullptr;
    if (!std::filesystem::is_regular_file(path, ec) || FT_New_Face(lib, path.c_str(), 0, &face) != 0)
        return nullptr;
    return face;
}
// Below this, the first font (DejaVu Sans) draws what it has: Latin, Greek, Cyrillic.
constexpr char32_t kFirstFontScriptsEnd = 0x0590;
}  // namespace

std::vector<std::string> fallbackFontPaths() {
    namespace fs = std::filesystem;
    const fs::path noto = "/usr/share/fonts/truetype/noto";
    // The scripts the game is translated into first, then every other Noto Sans family (one
    // regular face each), then CJK.
    std::vector<std::string> out;
    for (const char* name :
         {"NotoSans-Regular.ttf", "NotoSansDevanagari-Regular.ttf", "NotoSansArabic-Regular.ttf",
          "NotoSansHebrew-Regular.ttf", "NotoSansThai-Regular.ttf", "NotoSansBengali-Regular.ttf",
          "NotoSansTamil-Regular.ttf", "NotoSansSymbols-Regular.ttf", "NotoSansSymbols2-Regular.ttf"})
        out.push_back((noto / name).string());
    // With an error_code, a folder that cannot be opened gives an empty walk rather than an
    // exception, and the fixed names still go out.
    std::error_code ec;
    std::vector<std::string> rest;
    for (const auto& e : fs::directory_iterator(noto, ec)) {
        const std::string file = e.path().filename().string();
        // 12 is the length of "-Regular.ttf". The "UI-" test drops names such as
        // NotoSansThaiUI-Regular.ttf, and the last test drops those already listed above.
        if (file.rfind("NotoSans", 0) == 0 && file.size() > 12 &&
            file.compare(file.size() - 12, 12, "-Regular.ttf") == 0 &&
            file.find("UI-") == std::string::npos && file.find("Mono") == std::string::npos &&
            std::find(out.begin(), out.end(), e.path().string()) == out.end())
            rest.push_back(e.path().string());
    }
    // Directory order is unspecified; sorting keeps the choice of fallback the same from run to
    // run for the same installed files.
    std::sort(rest.begin(), rest.end());
    out.insert(out.end(), rest.begin(), rest.end());
    out.push_back("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    // Emoji in outlines (Noto's emoji font holds colour bitmaps, which the glyph atlas cannot
    // hold): a name such as "bus🚌fan" draws its emoji in the text's own colour.
    out.push_back("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf");
    return out;
}

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    decodeUtf8(s, out);
    return out;
}

void decodeUtf8(std::string_view s, std::u32string& out) {
    out.clear();
    out.reserve(s.size());  // a reused buffer grows only for longer text than it held before
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes still to come, and cp starts with the payload bits of
        // the lead byte. For C3 A9, n = 1 and cp = 3, then (3 << 6) | 0x29 gives U+00E9.
        int n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c >> 5) == 6) {
            n = 1, cp = c & 0x1F;
        } else if ((c >> 4) == 14) {
            n = 2, cp = c & 0x0F;
        } else if ((c >> 3) == 30) {
            n = 3, cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // i + n is the index of the sequence's last byte, so one cut off by the end of the text
        // fails here before anything past the end is read.
        bool ok = i + n < s.size();
        for (int k = 1; ok && k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so what follows is decoded afresh: E2 41 gives U+FFFD and
        // then 'A', not one lost letter.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(n) + 1;
    }
}

FontAtlas::FontAtlas(Font& font, void* face, int pixelSize)
    : font_(font),
      face_(face),
      pixelSize_(pixelSize),
      image_(kAtlasSize, kAtlasFirstRows),
      asciiKerning_(kAsciiCount * kAsciiCount, std::numeric_limits<float>::quiet_NaN()) {
    FT_Face f = faceOf(face_);
    // The size must be set before the metrics below are read, as they belong to the face's current
    // size. They come in 1/64 pixel.
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
    // Texture coordinates are measured against the full 1024 rows, not the rows held now, so
    // glyphs handed out earlier stay right when the image grows.
    image_.uvHeight = kAtlasSize;
    ascender_ = f->size->metrics.ascender / 64.f;
    lineHeight_ = f->size->metrics.height / 64.f;
}

FontAtlas::~FontAtlas() {
    for (void* s : shapers_)
        if (s) hb_font_destroy(static_cast<hb_font_t*>(s));
}

void FontAtlas::bakeAscii() {
    for (char32_t c = 32; c < 127; ++c) glyph(c);
}

// The returned reference stays good while more glyphs are added: an unordered_map does not move
// its elements when it rehashes.
const Glyph& FontAtlas::glyph(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    return glyphs_.emplace(c, rasterise(face_, FT_Get_Char_Index(faceOf(face_), FT_ULong(c)))).first->second;
}

const Glyph& FontAtlas::glyphAt(int face, unsigned index) {
    // Face 2, index 5 becomes 0x200000005. This cache is apart from glyphs_, so a glyph reached
    // both ways takes two places in the atlas.
    const std::uint64_t key = (std::uint64_t(unsigned(face)) << 32) | index;
    auto it = faceGlyphs_.find(key);
    if (it != faceGlyphs_.end()) return it->second;
    void* f = font_.ftFace(face);
    // A face that cannot be opened stores an empty Glyph with no advance, so later lookups end at
    // the cache.
    return faceGlyphs_.emplace(key, f ? rasterise(f, index) : Glyph{}).first->second;
}

void* FontAtlas::shaper(int face) {
    if (face < 0 || face >= font_.faceCount()) return nullptr;
    // Slots start null and are filled face by face, which is why the destructor tests each one.
    if (shapers_.size() < std::size_t(font_.faceCount()))
        shapers_.resize(std::size_t(font_.faceCount()), nullptr);
    if (!shapers_[std::size_t(face)]) {
        auto* hbFace = static_cast<hb_face_t*>(font_.hbFace(face));
        if (!hbFace) return nullptr;
        hb_font_t* f = hb_font_create(hbFace);
        // Positions in 1/64 pixel, as FreeType's.
        hb_font_set_scale(f, pixelSize_ * 64, pixelSize_ * 64);
        shapers_[std::size_t(face)] = f;
    }
    return shapers_[std::size_t(face)];
}

Glyph FontAtlas::rasterise(void* face, unsigned index) {
    FT_Face f = faceOf(face);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize_));  // atlases share the face
    Glyph g;
    // When the load fails, the default Glyph goes back: no size, no advance, not in the atlas.
    if (FT_Load_Glyph(f, index, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        g.advance = f->glyph->advance.x / 64.f;
        g.bearing = {float(f->glyph->bitmap_left), float(f->glyph->bitmap_top)};
        g.size = {float(bm.width), float(bm.rows)};
        const int w = int(bm.width), h = int(bm.rows);
        // Glyphs sit in rows, left to right, one pixel apart. With the pen at 1000, a glyph 30
        // wide reaches 1031, so it starts a new row below the tallest glyph of this one.
        if (penX_ + w + 1 >= kAtlasSize) {
            penX_ = 1;
            penY_ += rowH_ + 1;
            rowH_ = 0;
        }
        // A glyph that does not fit keeps its advance, so the text around it still spaces
        // correctly. The pen stays put, so a lower glyph may still find room later.
        if (w > 0 && h > 0 && penY_ + h + 1 < kAtlasSize) {
            // The gap row below the glyph is held too, so filtering at its edge reads blank.
            if (penY_ + h + 1 > image_.height) {
                // Doubles from the present height: at penY_ 60 a glyph 20 high needs 81 rows, so
                // 64 becomes 128. The test above keeps the need below 1024, so the doubling ends
                // there at the latest.
                int rows = image_.height;
                while (rows < penY_ + h + 1) rows *= 2;
                image_.height = std::min(rows, kAtlasSize);
                image_.rgba.resize(std::size_t(kAtlasSize) * std::size_t(image_.height) * 4, 0);
            }
            // Source rows are stepped by pitch, not width, because FreeType may pad them.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image_.set(penX_ + x, penY_ + y, Rgba{255, 255, 255, bm.buffer[y * bm.pitch + x]});
            g.uv = {{float(penX_) / kAtlasSize, float(penY_) / kAtlasSize},
                    {float(penX_ + w) / kAtlasSize, float(penY_ + h) / kAtlasSize}};
            g.inAtlas = true;
            penX_ += w + 1;
            rowH_ = std::max(rowH_, h);
            // Goes up only when pixels changed; blank glyphs and those without room leave it
            // alone.
            ++image_.version;
        }
    }
    return g;
}

float FontAtlas::kerning(char32_t l, char32_t r) {
    FT_Face f = faceOf(face_);
    if (!FT_HAS_KERNING(f)) return 0;
    const bool ascii = l >= kAsciiFirst && l < kAsciiEnd && r >= kAsciiFirst && r < kAsciiEnd;
    // Row by left character, column by right: 'A' then 'V' is 33 * 95 + 54 = 3189.
    float* cached = ascii ? &asciiKerning_[(l - kAsciiFirst) * kAsciiCount + (r - kAsciiFirst)] : nullptr;
    // NaN marks a pair not asked yet, since 0 is a real and common answer.
    if (cached && !std::isnan(*cached)) return *cached;
    const std::uint64_t pair = (std::uint64_t(l) << 32) | r;
    if (!ascii)
        if (auto it = kerning_.find(pair); it != kerning_.end()) return it->second;
    // Kerning comes scaled to the face's current size, and atlases of other sizes share the face.
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize_));
    FT_Vector k{0, 0};
    float v = 0;
    // On an error v stays 0 and is cached like any other result, so the pair is not asked again.
    if (FT_Get_Kerning(f, FT_Get_Char_Index(f, l), FT_Get_Char_Index(f, r), FT_KERNING_DEFAULT, &k) == 0)
        v = k.x / 64.f;
    if (cached)
        *cached = v;
    else
        kerning_.emplace(pair, v);
    return v;
}

Result<std::unique_ptr<Font>> Font::open(const std::string& name, std::vector<std::string> fallbacks,
                                         const std::function<void*(Font&, void* library)>& openFace) {
    // Owned from the start, so each early return below runs ~Font, which frees whatever was set by
    // then and skips what is still null.
    std::unique_ptr<Font> font(new Font());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        return fail("FreeType did not start");
    }
    font->library_ = lib;
    void* face = openFace(*font, lib);
    if (!face) {
        return fail("cannot load font '" + name + "'");
    }
    font->face_ = face;
    // Marked as tried because the face is already open: ftFace must not open `name` as a path,
    // which for a font made from bytes may be only a label.
    font->faces_.push_back({name, face, nullptr, true});
    // Just the path is stored; ftFace opens the file when a character or glyph first asks for it.
    for (std::string& p : fallbacks) font->faces_.push_back({std::move(p)});
    return font;
}

Result<std::unique_ptr<Font>> Font::load(const std::string& path, std::vector<std::string> fallbacks) {
    return open(path, std::move(fallbacks),
                [&](Font&, void* lib) -> void* { return openFontFile(static_cast<FT_Library>(lib), path); });
}

Result<std::unique_ptr<Font>> Font::loadBytes(std::string bytes, const std::string& name,
                                              std::vector<std::string> fallbacks) {
    return open(name, std::move(fallbacks), [&](Font& font, void* lib) -> void* {
        // The face reads the bytes for as long as it lives: the font keeps them.
        font.bytes_ = std::move(bytes);
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(static_cast<FT_Library>(lib),
                               reinterpret_cast<const FT_Byte*>(font.bytes_.data()),
                               FT_Long(font.bytes_.size()), 0, &face))
            return nullptr;
        return face;
    });
}

namespace {
std::shared_ptr<const ContentFiles>& fontContent() {
    // A function's static is built on first call, so it is ready however early setFontContent
    // runs. It stays null until then.
    static std::shared_ptr<const ContentFiles> content;
    return content;
}
}  // namespace

void setFontContent(std::shared_ptr<const ContentFiles> content) { fontContent() = std::move(content); }

Result<std::unique_ptr<Font>> loadUiFont() {
    if (auto& content = fontContent(); content && content->exists(kContentFontPath)) {
        std::string bytes;
        // Once the content lists the font, a failed read is returned as the error; the system font
        // is not tried instead.
        if (auto r = content->read(kContentFontPath, bytes); !r) return fail(r.error());
        return Font::loadBytes(std::move(bytes), content->describe(kContentFontPath));
    }
    return Font::load(kDefaultFontPath);
}

Font::~Font() {
    // The order matters: atlases go first as their HarfBuzz fonts use the HarfBuzz faces, those go
    // before the FreeType faces they reference, and the library goes last. bytes_ is a member, so
    // it outlives this body and the face reading it.
    atlases_.clear();
    for (Face& f : faces_) {
        if (f.hb) hb_face_destroy(static_cast<hb_face_t*>(f.hb));
        // faces_[0].ft is face_ itself, which is released once, after the loop.
        if (f.ft && f.ft != face_) FT_Done_Face(faceOf(f.ft));
    }
    if (face_) FT_Done_Face(faceOf(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

FontAtlas& Font::atlas(int pixelSize) {
    // Clamped before the lookup, so sizes 300 and 256 share one atlas.
    pixelSize = std::clamp(pixelSize, 4, 256);
    auto& slot = atlases_[pixelSize];
    if (!slot) {
        slot.reset(new FontAtlas(*this, face_, pixelSize));
        if (asciiUpFront_) slot->bakeAscii();
    }
    return *slot;
}

void Font::bakeAsciiUpFront() {
    if (asciiUpFront_) return;
    asciiUpFront_ = true;
    for (auto& [size, atlas] : atlases_) atlas->bakeAscii();
}

void* Font::ftFace(int face) {
    if (face < 0 || face >= int(faces_.size())) return nullptr;
    Face& f = faces_[std::size_t(face)];
    if (!f.tried) {
        // Set before the attempt, so a missing file costs one try and is null from then on.
        f.tried = true;
        f.ft = openFontFile(static_cast<FT_Library>(library_), f.path);
    }
    return f.ft;
}

void* Font::hbFace(int face) {
    // This call also checks the range and opens the face, so the index below is valid and f.ft is
    // not null.
    if (!ftFace(face)) return nullptr;
    Face& f = faces_[std::size_t(face)];
    if (!f.hb) f.hb = hb_ft_face_create_referenced(faceOf(f.ft));
    return f.hb;
}

bool Font::has(int face, char32_t c) {
    void* f = ftFace(face);
    return f && FT_Get_Char_Index(faceOf(f), FT_ULong(c)) != 0;
}

int Font::faceFor(char32_t c) {
    // Answered without the cache, so common Latin text adds no entries to faceOf_.
    if (c < kFirstFontScriptsEnd && has(0, c)) return 0;
    if (auto it = faceOf_.find(c); it != faceOf_.end()) return it->second;
    int found = -1;
    // Each fallback is opened in turn until one has the character, so a rare one may open many
    // files the first time. The answer is remembered, -1 included, and the search is not repeated.
    for (int i = 1; i < int(faces_.size()) && found < 0; ++i)
        if (has(i, c)) found = i;
    if (found < 0 && has(0, c)) found = 0;
    faceOf_.emplace(c, found);
    return found;
}

}  // namespace engine::render
