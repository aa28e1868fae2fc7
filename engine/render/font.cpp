#include "engine/render/font.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::render {
namespace {
constexpr int kAtlasSize = 1024;
// Rows an atlas holds at first; it doubles as glyphs fill it, up to kAtlasSize. A menu's few
// glyphs of a size need a few dozen rows, not the 4 MB of a whole atlas to clear and upload.
constexpr int kAtlasFirstRows = 64;
constexpr char32_t kAsciiFirst = 32, kAsciiEnd = 127;  // printable ASCII
constexpr std::size_t kAsciiCount = kAsciiEnd - kAsciiFirst;
FT_Face faceOf(void* f) { return static_cast<FT_Face>(f); }
}  // namespace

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
        bool ok = i + n < s.size();
        for (int k = 1; ok && k <= n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(n) + 1;
    }
}

FontAtlas::FontAtlas(void* face, int pixelSize)
    : face_(face),
      pixelSize_(pixelSize),
      image_(kAtlasSize, kAtlasFirstRows),
      asciiKerning_(kAsciiCount * kAsciiCount, std::numeric_limits<float>::quiet_NaN()) {
    FT_Face f = faceOf(face_);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize));
    image_.uvHeight = kAtlasSize;
    ascender_ = f->size->metrics.ascender / 64.f;
    lineHeight_ = f->size->metrics.height / 64.f;
}

void FontAtlas::bakeAscii() {
    for (char32_t c = 32; c < 127; ++c) glyph(c);
}

const Glyph& FontAtlas::glyph(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    FT_Face f = faceOf(face_);
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize_));  // atlases share the face
    Glyph g;
    if (FT_Load_Char(f, FT_ULong(c), FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        g.advance = f->glyph->advance.x / 64.f;
        g.bearing = {float(f->glyph->bitmap_left), float(f->glyph->bitmap_top)};
        g.size = {float(bm.width), float(bm.rows)};
        const int w = int(bm.width), h = int(bm.rows);
        if (penX_ + w + 1 >= kAtlasSize) {
            penX_ = 1;
            penY_ += rowH_ + 1;
            rowH_ = 0;
        }
        if (w > 0 && h > 0 && penY_ + h + 1 < kAtlasSize) {
            // The gap row below the glyph is held too, so filtering at its edge reads blank.
            if (penY_ + h + 1 > image_.height) {
                int rows = image_.height;
                while (rows < penY_ + h + 1) rows *= 2;
                image_.height = std::min(rows, kAtlasSize);
                image_.rgba.resize(std::size_t(kAtlasSize) * std::size_t(image_.height) * 4, 0);
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    image_.set(penX_ + x, penY_ + y, Rgba{255, 255, 255, bm.buffer[y * bm.pitch + x]});
            g.uv = {{float(penX_) / kAtlasSize, float(penY_) / kAtlasSize},
                    {float(penX_ + w) / kAtlasSize, float(penY_ + h) / kAtlasSize}};
            g.inAtlas = true;
            penX_ += w + 1;
            rowH_ = std::max(rowH_, h);
            ++image_.version;
        }
    }
    return glyphs_.emplace(c, g).first->second;
}

float FontAtlas::kerning(char32_t l, char32_t r) {
    FT_Face f = faceOf(face_);
    if (!FT_HAS_KERNING(f)) return 0;
    const bool ascii = l >= kAsciiFirst && l < kAsciiEnd && r >= kAsciiFirst && r < kAsciiEnd;
    float* cached = ascii ? &asciiKerning_[(l - kAsciiFirst) * kAsciiCount + (r - kAsciiFirst)] : nullptr;
    if (cached && !std::isnan(*cached)) return *cached;
    const std::uint64_t pair = (std::uint64_t(l) << 32) | r;
    if (!ascii)
        if (auto it = kerning_.find(pair); it != kerning_.end()) return it->second;
    // Kerning comes scaled to the face's current size, and atlases of other sizes share the face.
    FT_Set_Pixel_Sizes(f, 0, FT_UInt(pixelSize_));
    FT_Vector k{0, 0};
    float v = 0;
    if (FT_Get_Kerning(f, FT_Get_Char_Index(f, l), FT_Get_Char_Index(f, r), FT_KERNING_DEFAULT, &k) == 0)
        v = k.x / 64.f;
    if (cached)
        *cached = v;
    else
        kerning_.emplace(pair, v);
    return v;
}

std::unique_ptr<Font> Font::load(const std::string& path, std::string& error) {
    std::unique_ptr<Font> font(new Font());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        error = "FreeType did not start";
        return nullptr;
    }
    font->library_ = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face)) {
        error = "cannot load font '" + path + "'";
        return nullptr;
    }
    font->face_ = face;
    return font;
}

std::unique_ptr<Font> Font::loadBytes(std::string bytes, const std::string& name, std::string& error) {
    std::unique_ptr<Font> font(new Font());
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        error = "FreeType did not start";
        return nullptr;
    }
    font->library_ = lib;
    font->bytes_ = std::move(bytes);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(font->bytes_.data()),
                           FT_Long(font->bytes_.size()), 0, &face)) {
        error = "cannot load font '" + name + "'";
        return nullptr;
    }
    font->face_ = face;
    return font;
}

namespace {
std::shared_ptr<const ContentFiles>& fontContent() {
    static std::shared_ptr<const ContentFiles> content;
    return content;
}
}  // namespace

void setFontContent(std::shared_ptr<const ContentFiles> content) { fontContent() = std::move(content); }

std::unique_ptr<Font> loadUiFont(std::string& error) {
    if (auto& content = fontContent(); content && content->exists(kContentFontPath)) {
        std::string bytes;
        if (auto r = content->read(kContentFontPath, bytes); !r) {
            error = r.error();
            return nullptr;
        }
        return Font::loadBytes(std::move(bytes), content->describe(kContentFontPath), error);
    }
    return Font::load(kDefaultFontPath, error);
}

Font::~Font() {
    atlases_.clear();
    if (face_) FT_Done_Face(faceOf(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

FontAtlas& Font::atlas(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 4, 256);
    auto& slot = atlases_[pixelSize];
    if (!slot) {
        slot.reset(new FontAtlas(face_, pixelSize));
        if (asciiUpFront_) slot->bakeAscii();
    }
    return *slot;
}

void Font::bakeAsciiUpFront() {
    if (asciiUpFront_) return;
    asciiUpFront_ = true;
    for (auto& [size, atlas] : atlases_) atlas->bakeAscii();
}

}  // namespace engine::render
