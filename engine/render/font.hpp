#pragma once
// Text through FreeType: one glyph atlas per pixel size, filled lazily as characters are first
// used. Atlases are RGBA (white, coverage in alpha) so text and sprites share one UI shader.
// Characters the first font lacks come from fallback fonts (Debian's Noto families), opened
// only when a text first needs one; text in those scripts is shaped by HarfBuzz (text_shaper).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/content_files.hpp"
#include "engine/core/result.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/image.hpp"

namespace engine::render {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// The fonts tried, in order, for a character the first font lacks: the one place font files are
/// found (Noto Sans and its script families, then Noto Sans CJK when installed).
std::vector<std::string> fallbackFontPaths();

class Font;

struct Glyph {
    UvRect uv;
    glm::vec2 size{0};     // bitmap size, pixels
    glm::vec2 bearing{0};  // left, top offset from the pen on the baseline, pixels (y up)
    float advance = 0;     // pixels
    bool inAtlas = false;  // false when the atlas ran out of room (the glyph draws as space)
};

class FontAtlas {
  public:
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;
    int pixelSize() const { return pixelSize_; }
    float ascender() const { return ascender_; }
    float lineHeight() const { return lineHeight_; }
    const Image& image() const { return image_; }
    /// The glyph for code point `c` (rasterised on first use; unknown characters use the font's box).
    const Glyph& glyph(char32_t c);
    float kerning(char32_t left, char32_t right);
    /// Glyph `index` of face `face` of the font (0 the first font, then its fallbacks), as
    /// HarfBuzz names it; rasterised on first use.
    const Glyph& glyphAt(int face, unsigned index);
    /// The HarfBuzz font (hb_font_t*) of face `face` at this size, made on first use.
    void* shaper(int face);

  private:
    friend class Font;
    FontAtlas(Font& font, void* face, int pixelSize);
    void bakeAscii();
    Glyph rasterise(void* face, unsigned index);
    Font& font_;
    void* face_;
    int pixelSize_;
    float ascender_ = 0, lineHeight_ = 0;
    Image image_;
    int penX_ = 1, penY_ = 1, rowH_ = 0;
    std::unordered_map<char32_t, Glyph> glyphs_;
    // Kerning in pixels: printable ASCII pairs in a table made with the atlas (NaN until first
    // asked), so new pairs of changing text (a running count) cost no allocation; other pairs by
    // (left << 32 | right).
    std::vector<float> asciiKerning_;
    std::unordered_map<std::uint64_t, float> kerning_;
    std::unordered_map<std::uint64_t, Glyph> faceGlyphs_;  // by face << 32 | glyph index
    std::vector<void*> shapers_;                           // hb_font_t* by face
};

class Font {
  public:
    /// Loads a TrueType file, or the reason it cannot be read. `fallbacks` are opened when first
    /// needed; one that cannot be read is passed over.
    static Result<std::unique_ptr<Font>> load(const std::string& path,
                                              std::vector<std::string> fallbacks = fallbackFontPaths());
    /// The same from the file's bytes (a font of the content); `name` names it in the error.
    static Result<std::unique_ptr<Font>> loadBytes(std::string bytes, const std::string& name,
                                                   std::vector<std::string> fallbacks = fallbackFontPaths());
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// The atlas for `pixelSize` (clamped to 4..256).
    FontAtlas& atlas(int pixelSize);
    /// From now on every atlas holds the printable ASCII set from the start (rasterised now for the
    /// atlases made so far), so text that changes later (a timer, a score) never rasterises, or
    /// allocates, in the middle of play. Until then glyphs are rasterised on first use: hinting the
    /// whole set for every size cost the first frame more than all of its drawing.
    void bakeAsciiUpFront();

    /// The face that draws `c`: the first font for what it has below U+0590 (Latin, Greek,
    /// Cyrillic), else the first fallback that has it, else the first font if it has it; -1 when
    /// none does.
    int faceFor(char32_t c);
    /// True when face `face` has a glyph for `c`.
    bool has(int face, char32_t c);
    /// FreeType's FT_Face and HarfBuzz's hb_face_t of face `face` (opened on first use; null when
    /// it cannot be).
    void* ftFace(int face);
    void* hbFace(int face);
    int faceCount() const { return int(faces_.size()); }

  private:
    friend class FontAtlas;
    Font() = default;
    /// A font whose first face `openFace` opens (failed when it cannot), and `fallbacks` after it.
    static Result<std::unique_ptr<Font>> open(const std::string& name, std::vector<std::string> fallbacks,
                                              const std::function<void*(Font&, void* library)>& openFace);
    struct Face {
        std::string path;
        void* ft = nullptr;
        void* hb = nullptr;
        bool tried = false;
    };
    void* library_ = nullptr;
    void* face_ = nullptr;
    std::vector<Face> faces_;  // [0] the first font (face_)
    std::unordered_map<char32_t, int> faceOf_;
    std::string bytes_;  // the file a face made from memory reads, kept for the face's life
    std::map<int, std::unique_ptr<FontAtlas>> atlases_;
    bool asciiUpFront_ = false;
};

/// The content that may carry the UI font as kContentFontPath (an Android package has no system
/// font folder to read); without it, or when it holds none, the UI font is kDefaultFontPath.
inline constexpr const char* kContentFontPath = "fonts/DejaVuSans.ttf";
void setFontContent(std::shared_ptr<const ContentFiles> content);
/// The UI font: the content's when it has one, the system's otherwise.
Result<std::unique_ptr<Font>> loadUiFont();

/// Decodes UTF-8; malformed bytes become U+FFFD so bad text never stops drawing.
std::u32string decodeUtf8(std::string_view s);
/// The same into `out` (replacing what it held), reusing its storage.
void decodeUtf8(std::string_view s, std::u32string& out);

}  // namespace engine::render
