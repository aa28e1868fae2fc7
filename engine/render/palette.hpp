/*
 * Defines a four-byte colour, its conversions to a packed word and to floats, and a set of
 * compile-time constants built from it. It holds no mutable state, and being constexpr the
 * constants have no initialisation order to respect. None of the conversions goes from sRGB to
 * linear, so values leave here still sRGB-encoded. The mesh generators index the colour arrays
 * modulo their size, so adding or reordering entries changes which colour an existing index or
 * seed gets.
 */
#pragma once
// The game's fixed palette. Every procedural mesh, sprite and UI default takes its colours from
// here so the whole game reads as one clean low-poly set. Colours are 8-bit sRGB values.
#include <array>
#include <cstdint>
#include <glm/vec4.hpp>

namespace engine::render {

// The defaults give opaque white, and a three-value initialiser such as {158, 205, 235} leaves
// alpha at 255.
struct Rgba {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    constexpr bool operator==(const Rgba&) const = default;
    /// Packed as it sits in a vertex (R in the lowest byte).
    constexpr std::uint32_t packed() const {
        // Each channel is widened before its shift; a bare uint8_t would promote to signed int,
        // and 255 << 24 does not fit there. {214, 58, 52, 255} packs to 0xFF343AD6.
        return std::uint32_t(r) | (std::uint32_t(g) << 8) | (std::uint32_t(b) << 16) |
               (std::uint32_t(a) << 24);
    }
    constexpr glm::vec4 vec4() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
    /// Multiplies rgb by `k` (0..1 darkens); alpha is kept.
    constexpr Rgba shade(float k) const {
        // The clamp comes before the cast because converting an out-of-range float to uint8_t is
        // undefined. Fractions are cut off: 34 * 1.3 = 44.2 gives 44, and 236 * 1.1 = 259.6 gives
        // 255. Channels saturate one by one, so strong brightening can shift the hue.
        auto c = [k](std::uint8_t v) {
            float f = v * k;
            return std::uint8_t(f > 255.f ? 255.f : (f < 0.f ? 0.f : f));
        };
        return {c(r), c(g), c(b), a};
    }
};

namespace palette {
// Sky and light.
inline constexpr Rgba sky{158, 205, 235};
inline constexpr Rgba fog{186, 215, 232};
inline constexpr Rgba sun{255, 246, 228};
inline constexpr Rgba ambientSky{150, 170, 195};
inline constexpr Rgba ambientGround{96, 90, 80};

// Ground.
inline constexpr Rgba asphalt{72, 76, 84};
inline constexpr Rgba asphaltDark{58, 61, 68};
inline constexpr Rgba laneWhite{236, 236, 230};
inline constexpr Rgba laneYellow{246, 196, 48};
inline constexpr Rgba pavement{188, 184, 174};
inline constexpr Rgba curb{150, 146, 138};
inline constexpr Rgba grass{112, 170, 88};
inline constexpr Rgba bayMarker{250, 204, 52};
inline constexpr Rgba bayArrow{255, 255, 255};

// City.
inline constexpr std::array<Rgba, 6> buildingWalls{{
    {232, 214, 186},
    {204, 122, 96},
    {170, 192, 206},
    {226, 190, 120},
    {196, 200, 190},
    {140, 150, 170},
}};
inline constexpr Rgba roof{96, 98, 104};
inline constexpr Rgba windowGlass{64, 96, 130};
inline constexpr Rgba windowFrame{236, 234, 228};
inline constexpr Rgba door{110, 80, 60};
inline constexpr Rgba hotelWall{246, 236, 216};
inline constexpr Rgba hotelAccent{180, 44, 60};
inline constexpr Rgba hotelGold{230, 184, 80};
inline constexpr Rgba trunk{120, 84, 56};
// A tree takes its leaf colour from seed % 3 and its shape from seed % 2, so seeds 0 to 5 cover
// all six pairs. With an even number of colours each one would be tied to a single shape.
inline constexpr std::array<Rgba, 3> leaves{{{84, 150, 70}, {64, 130, 78}, {120, 170, 66}}};
inline constexpr Rgba barrierRed{214, 52, 48};
inline constexpr Rgba barrierWhite{246, 246, 242};
inline constexpr Rgba rampBase{120, 124, 132};
inline constexpr Rgba rampStripe{246, 196, 48};

// Vehicles.
inline constexpr Rgba tyre{34, 34, 38};
inline constexpr Rgba rim{190, 192, 198};
inline constexpr Rgba headlight{255, 250, 220};
inline constexpr Rgba taillight{220, 40, 40};
inline constexpr Rgba bumper{60, 62, 68};
inline constexpr std::array<Rgba, 8> carPaint{{
    {214, 58, 52},
    {52, 110, 200},
    {240, 240, 236},
    {40, 40, 46},
    {246, 196, 48},
    {70, 160, 110},
    {150, 156, 166},
    {236, 128, 40},
}};

// People.
inline constexpr std::array<Rgba, 4> skin{{{240, 200, 164}, {206, 156, 114}, {150, 102, 70}, {96, 64, 44}}};
inline constexpr std::array<Rgba, 6> clothes{{
    {52, 110, 200},
    {214, 58, 52},
    {70, 160, 110},
    {246, 196, 48},
    {120, 90, 170},
    {60, 62, 68},
}};
inline constexpr Rgba trousers{52, 56, 72};
inline constexpr Rgba hair{60, 44, 34};

// Emergency glows.
inline constexpr Rgba glowBlue{60, 130, 255};
inline constexpr Rgba glowRed{255, 50, 40};

// UI.
inline constexpr Rgba uiPanel{28, 36, 52, 230};
inline constexpr Rgba uiPanelLight{244, 246, 250};
inline constexpr Rgba uiAccent{255, 184, 28};
inline constexpr Rgba uiButton{46, 140, 226};
inline constexpr Rgba uiButtonPressed{30, 100, 170};
inline constexpr Rgba uiText{255, 255, 255};
inline constexpr Rgba uiTextDark{30, 34, 44};
inline constexpr Rgba uiGood{76, 190, 96};
inline constexpr Rgba uiBad{226, 64, 56};
}  // namespace palette

}  // namespace engine::render
