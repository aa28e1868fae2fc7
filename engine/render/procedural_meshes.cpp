/*
 * Builds the game's models in code: roads, buildings, trees, people, vehicles and ground arrows.
 * Generators append coloured shapes to a local MeshBuilder and move the result out with take().
 * Moving pieces get part numbers from 1 up, and the matching pose function writes a matrix at the
 * same index, so generator and pose have to agree on the numbering; a VehicleRig carries the wheel
 * centres from one to the other. Guide arrows can also be baked into one scrolling row. Callers
 * that know a model by name go through byName or checkByName, which share one set of parameter
 * checks.
 */
#include "engine/render/procedural_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace engine::render::procedural {
namespace {

constexpr float kMark = 0.012f;  // height of painted markings above the asphalt, m
constexpr float kPi = 3.14159265f;

// Small deterministic generator so the same seed always gives the same building or tree.
struct Rng {
    std::uint32_t s;
    // The added constant keeps seed 0 from starting at state 0, where the xor shifts below would
    // return 0 for ever.
    explicit Rng(std::uint32_t seed) : s(seed * 2654435761u + 0x9e3779b9u) {}
    // The new state is also the result, so a value depends on how many draws came before it.
    // Adding, removing or reordering a draw in a generator changes the later random details of
    // existing seeds.
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Keeps the low 24 bits, which a float holds exactly, so the result lies in [0, 1) and cannot
    // round up to 1.
    float unit() { return (next() & 0xffffff) / float(0x1000000); }
    float range(float a, float b) { return a + (b - a) * unit(); }
};

// The box is centred 0.05 m below zero and 0.1 m thick, which puts the asphalt surface at y = 0,
// the level kMark is measured from.
void asphaltSlab(MeshBuilder& b, float w, float d) {
    b.box2({0, -0.05f, 0}, {w, 0.1f, d}, palette::asphaltDark, palette::asphalt);
}

// Centres a whole number of dash-and-gap periods on the road. With length 10, dash 3 and gap 2 the
// period is 5 and n is 2; start is -4, so the dashes cover -4..-1 and 1..4. Half a gap is left at
// both ends, which lets tiles laid end to end keep the rhythm.
void dashedLineZ(MeshBuilder& b, float x, float length, float dash, float gap, float width, Rgba c) {
    const float period = dash + gap;
    const int n = std::max(1, int(std::floor(length / period)));
    const float start = -n * period * 0.5f + gap * 0.5f;
    for (int i = 0; i < n; ++i) b.groundRect(x, start + i * period + dash * 0.5f, kMark, width, dash, 0, c);
}

// Zebra crossing across the road near one side of a junction; `yaw` turns it to that side.
void zebra(MeshBuilder& b, float size, float yaw) {
    // Turning (lx, lz) about Y by yaw takes the +Z side to +X at a quarter turn and to -Z at a
    // half turn.
    const float cs = std::cos(yaw), sn = std::sin(yaw);
    // Stripes are 1.8 m deep, so a centre 1.2 m inside the edge leaves 0.3 m of asphalt beyond
    // them.
    const float inset = size * 0.5f - 1.2f;
    // Seven stripes 0.6 m wide and 1.2 m apart span 7.8 m, whatever the junction's size.
    for (int i = -3; i <= 3; ++i) {
        float lx = i * 1.2f, lz = inset;
        b.groundRect(lx * cs + lz * sn, -lx * sn + lz * cs, kMark, 0.6f, 1.8f, yaw, palette::laneWhite);
    }
}

// Lays a grid of panes with sills on one wall. `origin` is the wall's foot at mid width, and
// `along` must be chosen so that along x up equals `out`; the opposite direction would turn the
// quads to face into the building.
void windowQuadsOnFace(MeshBuilder& b, const glm::vec3& origin, const glm::vec3& along, const glm::vec3& out,
                       float faceWidth, int floors, float floorH, float firstFloor, Rgba glass, Rgba frame,
                       Rng& rng) {
    // A 12 m face holds int(12 / 2.6) = 4 windows, one in each 3 m step; a face narrower than 2.6
    // m still gets one.
    const int perFloor = std::max(1, int(faceWidth / 2.6f));
    const float step = faceWidth / perFloor;
    // Drawn once a face, so the windows of one face share a width while the four faces of a
    // building may differ.
    const float ww = step * rng.range(0.45f, 0.62f), wh = floorH * 0.5f;
    const glm::vec3 up{0, 1, 0};
    for (int f = 0; f < floors; ++f) {
        // Height of the pane's lower edge. With 3 m floors it is 0.9 m above the floor, and the
        // pane ends 1.5 m higher, at 2.4 m.
        float y = firstFloor + f * floorH + floorH * 0.3f;
        for (int i = 0; i < perFloor; ++i) {
            // c is the middle of the pane's lower edge. The 0.04 m step outwards keeps the quads
            // off the wall's own plane, where the two would flicker.
            glm::vec3 c = origin + along * (-faceWidth * 0.5f + step * (i + 0.5f)) + up * y + out * 0.04f;
            glm::vec3 a = along * (ww * 0.5f), h = up * wh;
            glm::vec3 fa = along * (ww * 0.5f + 0.12f), fh = up * 0.12f;
            // Sill under the pane, then the pane itself a touch further out.
            b.quad(c - fa - fh, c + fa - fh, c + fa, c - fa, frame);
            glm::vec3 g = c + out * 0.01f;
            // About three windows in five are lit at night: their glass carries alpha 0.5, which
            // the shader turns into lamplight (opaque meshes do not blend, so by day it shows nothing).
            const auto key =
                std::uint32_t(std::lround(c.x * 7.f) * 73856093 ^ std::lround(c.y * 5.f) * 19349663 ^
                              std::lround(c.z * 3.f) * 83492791 ^ std::uint32_t(f * 131 + i));
            Rgba pane = glass;
            // The multiply pushes the key's bits upwards, the top byte is taken and reduced to
            // 0..4, and 0, 1 and 2 light the pane. The key comes from position, floor and column
            // and uses no rng draw, so buildings of equal size and floor count light the same
            // windows whatever their seed.
            if ((key * 2654435761u >> 24) % 5 < 3) pane.a = 127;
            b.quad(g - a, g + a, g + a + h, g - a + h, pane);
        }
    }
}

// Covers the +Z, -Z, +X and -X walls in that order, which fixes which of the four rng draws sets
// the window width of which wall. The side walls take the depth d as their face width.
void facadeWindows(MeshBuilder& b, float w, float d, int floors, float floorH, float first, Rgba glass,
                   Rgba frame, Rng& rng) {
    windowQuadsOnFace(b, {0, 0, d * 0.5f}, {1, 0, 0}, {0, 0, 1}, w, floors, floorH, first, glass, frame, rng);
    windowQuadsOnFace(b, {0, 0, -d * 0.5f}, {-1, 0, 0}, {0, 0, -1}, w, floors, floorH, first, glass, frame,
                      rng);
    windowQuadsOnFace(b, {w * 0.5f, 0, 0}, {0, 0, -1}, {1, 0, 0}, d, floors, floorH, first, glass, frame,
                      rng);
    windowQuadsOnFace(b, {-w * 0.5f, 0, 0}, {0, 0, 1}, {-1, 0, 0}, d, floors, floorH, first, glass, frame,
                      rng);
}

// A rim 0.3 m thick and 0.6 m high, flush with the walls. The two X sides are shortened by both
// thicknesses so that the four boxes meet at the corners without overlapping, which would leave
// faces in the same plane.
void parapet(MeshBuilder& b, float w, float d, float top, Rgba c) {
    const float t = 0.3f, h = 0.6f;
    b.box({0, top + h * 0.5f, d * 0.5f - t * 0.5f}, {w, h, t}, c);
    b.box({0, top + h * 0.5f, -d * 0.5f + t * 0.5f}, {w, h, t}, c);
    b.box({w * 0.5f - t * 0.5f, top + h * 0.5f, 0}, {t, h, d - 2 * t}, c);
    b.box({-w * 0.5f + t * 0.5f, top + h * 0.5f, 0}, {t, h, d - 2 * t}, c);
}

// Adds one wheel as its own rigid part and records it in the rig. Wheels have to be added in part
// order starting at 1, because vehiclePose takes wheelCenters[i] to be part i + 1. `rig` may be
// null when the wheels will not be posed.
void wheel(MeshBuilder& b, int part, const glm::vec3& c, float r, float width, VehicleRig* rig, bool steers) {
    b.setPart(part);
    b.cylinderX(c, r, width, 10, palette::tyre, palette::tyre.shade(1.3f));
    // Rim on the outer face, with one darker spoke so a turning wheel is visible.
    const float side = c.x > 0 ? 1.f : -1.f;
    // Half the wheel's width plus half the rim's 0.02 m thickness sets the rim exactly on the
    // tyre's outer face.
    glm::vec3 rc = c + glm::vec3(side * (width * 0.5f + 0.01f), 0, 0);
    b.cylinderX(rc, r * 0.55f, 0.02f, 8, palette::rim, palette::rim);
    b.box(rc + glm::vec3(side * 0.012f, 0, 0), {0.01f, r * 1.0f, r * 0.18f}, palette::bumper);
    // Back to part 0, otherwise shapes added later would spin with this wheel.
    b.setPart(0);
    if (rig) {
        rig->wheelCenters.push_back(c);
        rig->steers.push_back(steers);
        rig->wheelRadius = r;
    }
}

}  // namespace

MeshData roadStraight(float length, float width) {
    MeshBuilder b;
    asphaltSlab(b, width, length);
    dashedLineZ(b, 0, length, 3.f, 2.f, 0.18f, palette::laneWhite);
    const float e = width * 0.5f - 0.35f;
    b.groundRect(e, 0, kMark, 0.15f, length, 0, palette::laneWhite);
    b.groundRect(-e, 0, kMark, 0.15f, length, 0, palette::laneWhite);
    return b.take();
}

MeshData roadJunction(JunctionKind kind, float size) {
    MeshBuilder b;
    asphaltSlab(b, size, size);
    const float e = size * 0.5f - 0.35f;
    // Open sides get a zebra crossing; closed sides a solid edge line.
    const bool openNegX = kind != JunctionKind::Corner;
    const bool openPosX = true;
    const bool openPosZ = true;
    const bool openNegZ = kind == JunctionKind::Cross;
    if (openPosZ)
        zebra(b, size, 0);
    else
        b.groundRect(0, e, kMark, size, 0.15f, 0, palette::laneWhite);
    if (openNegZ)
        zebra(b, size, kPi);
    else
        b.groundRect(0, -e, kMark, size, 0.15f, 0, palette::laneWhite);
    if (openPosX)
        zebra(b, size, kPi * 0.5f);
    else
        b.groundRect(e, 0, kMark, 0.15f, size, 0, palette::laneWhite);
    if (openNegX)
        zebra(b, size, -kPi * 0.5f);
    else
        b.groundRect(-e, 0, kMark, 0.15f, size, 0, palette::laneWhite);
    return b.take();
}

// The slab stands on y = 0 with its top at `height`.
MeshData pavement(float width, float depth, float height) {
    MeshBuilder b;
    b.box2({0, height * 0.5f, 0}, {width, height, depth}, palette::curb, palette::pavement);
    // Paving joints every 2 m so large slabs do not read as flat paint.
    const float y = height + 0.004f;
    // The bound stops 0.1 m before the edge so that no joint lands on it: a width of 10 gives
    // joints at -3, -1, 1 and 3, and 5 is left out.
    for (float x = -width * 0.5f + 2.f; x < width * 0.5f - 0.1f; x += 2.f)
        b.groundRect(x, 0, y, 0.05f, depth, 0, palette::curb);
    for (float z = -depth * 0.5f + 2.f; z < depth * 0.5f - 0.1f; z += 2.f)
        b.groundRect(0, z, y, width, 0.05f, 0, palette::curb);
    return b.take();
}

// The same arguments give the same building: the generator is seeded here and used in a fixed
// order, first the facades, then the roof unit.
MeshData building(int floors, float width, float depth, int colorIndex, std::uint32_t seed) {
    // Out-of-range sizes are pulled in rather than refused, so a scene asking for 0 floors gets 1
    // and a width of 1 m becomes 3.
    floors = std::clamp(floors, 1, 60);
    width = std::max(width, 3.f);
    depth = std::max(depth, 3.f);
    Rng rng(seed);
    // Negative indices count by their absolute value and large ones wrap round the palette.
    const Rgba wall =
        palette::buildingWalls[std::size_t(std::abs(colorIndex)) % palette::buildingWalls.size()];
    const float floorH = 3.f, h = floors * floorH;
    MeshBuilder b;
    b.box2({0, h * 0.5f, 0}, {width, h, depth}, wall, palette::roof);
    // A darker plinth and a door on the street side (+Z).
    b.box({0, 0.4f, 0}, {width + 0.1f, 0.8f, depth + 0.1f}, wall.shade(0.75f));
    // The plinth stands 0.05 m out from the wall, so the door at 0.06 m lies just in front of it.
    b.quad({-0.7f, 0, depth * 0.5f + 0.06f}, {0.7f, 0, depth * 0.5f + 0.06f},
           {0.7f, 2.3f, depth * 0.5f + 0.06f}, {-0.7f, 2.3f, depth * 0.5f + 0.06f}, palette::door);
    facadeWindows(b, width, depth, floors, floorH, 0.f, palette::windowGlass, palette::windowFrame, rng);
    // Floor bands on taller blocks.
    if (floors > 3)
        for (int f = 1; f < floors; f += 2)
            b.box({0, f * floorH, 0}, {width + 0.08f, 0.18f, depth + 0.08f}, wall.shade(0.85f));
    parapet(b, width, depth, h, wall.shade(0.8f));
    // About seven buildings in ten get a roof unit. This comes last in the draw order, so changing
    // it leaves the facades of existing seeds alone.
    if (rng.unit() < 0.7f) {
        // At most 0.4 of the width, shifted by at most 0.2 of it, the unit ends within 0.4 of the
        // width from the centre. Even at the smallest width of 3 m that is 1.2 m, where the inside
        // of the parapet begins.
        float uw = width * rng.range(0.2f, 0.4f), ud = depth * rng.range(0.2f, 0.4f);
        b.box({rng.range(-0.2f, 0.2f) * width, h + 0.8f, rng.range(-0.2f, 0.2f) * depth}, {uw, 1.6f, ud},
              palette::rim);
    }
    return b.take();
}

// The seed picks both shape and leaf colour: even seeds give a round crown of three balls, odd
// ones a conifer of three stacked cones.
MeshData tree(float height, std::uint32_t seed) {
    height = std::max(height, 1.f);
    Rng rng(seed);
    MeshBuilder b;
    const Rgba leaf = palette::leaves[seed % palette::leaves.size()];
    if (seed % 2 == 0) {
        b.cylinderY({0, 0, 0}, height * 0.05f, height * 0.5f, 5, palette::trunk);
        // The highest ball is centred at 0.75 of the height with a radius of 0.21, so this tree
        // tops out at 0.96 of `height`.
        const float r = height * 0.3f;
        b.ball({0, height * 0.62f, 0}, {r, r * 0.9f, r}, leaf);
        // The draws stand in a braced list, which C++ evaluates from left to right, so x is drawn
        // before z with every compiler.
        b.ball({r * rng.range(0.3f, 0.5f), height * 0.75f, r * rng.range(-0.3f, 0.3f)}, glm::vec3(r * 0.7f),
               leaf.shade(1.08f));
        b.ball({-r * rng.range(0.3f, 0.5f), height * 0.7f, r * rng.range(-0.3f, 0.3f)}, glm::vec3(r * 0.65f),
               leaf.shade(0.92f));
    } else {
        b.cylinderY({0, 0, 0}, height * 0.045f, height * 0.3f, 5, palette::trunk);
        const float r = height * 0.28f;
        // The cones overlap, covering 0.2..0.65, 0.45..0.85 and 0.68..1 of the height, and the
        // trunk runs up to 0.3, inside the lowest one. No gap shows between them, and the tip is
        // exactly at `height`.
        b.coneY({0, height * 0.2f, 0}, r, height * 0.45f, 7, leaf.shade(0.9f));
        b.coneY({0, height * 0.45f, 0}, r * 0.75f, height * 0.4f, 7, leaf);
        b.coneY({0, height * 0.68f, 0}, r * 0.5f, height * 0.32f, 7, leaf.shade(1.1f));
    }
    return b.take();
}

// Takes no parameters and uses a fixed seed, so repeated calls give the same mesh. The front is
// +Z.
MeshData hotel() {
    const float w = 26.f, d = 14.f, floorH = 3.2f;
    const int floors = 6;
    // Six floors of 3.2 m and 1 m above them, 20.2 m in all.
    const float h = floors * floorH + 1.f;
    Rng rng(7);
    MeshBuilder b;
    b.box2({0, h * 0.5f, 0}, {w, h, d}, palette::hotelWall, palette::roof);
    b.box({0, 0.5f, 0}, {w + 0.2f, 1.f, d + 0.2f}, palette::hotelWall.shade(0.8f));
    // Windows begin one floor up, with one row fewer, to leave the ground floor to the lobby.
    // Their panes start 0.96 m above each floor, which is just where the top of the balcony slabs
    // below lies.
    facadeWindows(b, w, d, floors - 1, floorH, floorH, palette::windowGlass, palette::hotelGold, rng);
    // Balconies under the front windows, an accent band over the ground floor.
    for (int f = 1; f < floors; ++f)
        b.box({0, f * floorH + 0.9f, d * 0.5f + 0.5f}, {w * 0.9f, 0.12f, 1.f},
              palette::hotelWall.shade(0.9f));
    b.box({0, floorH, 0}, {w + 0.3f, 0.4f, d + 0.3f}, palette::hotelAccent);
    // Glass lobby front, canopy on gold pillars, sign on the roof.
    b.quad({-5, 0.2f, d * 0.5f + 0.06f}, {5, 0.2f, d * 0.5f + 0.06f}, {5, 2.8f, d * 0.5f + 0.06f},
           {-5, 2.8f, d * 0.5f + 0.06f}, palette::windowGlass);
    b.box({0, 3.3f, d * 0.5f + 2.5f}, {9.f, 0.3f, 5.f}, palette::hotelAccent);
    // The pillars end at 3.2 m and the canopy's underside is at 3.15 m, so they reach into it and
    // leave no gap.
    for (float x : {-4.2f, 4.2f}) b.cylinderY({x, 0, d * 0.5f + 4.6f}, 0.15f, 3.2f, 6, palette::hotelGold);
    b.box({0, h + 1.3f, d * 0.5f - 1.f}, {10.f, 2.6f, 0.4f}, palette::hotelAccent);
    // The gold panel starts at the front face of the accent board behind it, 0.8 m back from the
    // facade, and stands 0.1 m out from it.
    b.box({0, h + 1.3f, d * 0.5f - 0.75f}, {9.f, 1.6f, 0.1f}, palette::hotelGold);
    parapet(b, w, d, h, palette::hotelWall.shade(0.85f));
    return b.take();
}

// The posts are centred on the two ends, so the feet reach 0.25 m beyond `length` at both sides.
MeshData barrier(float length) {
    length = std::max(length, 1.f);
    MeshBuilder b;
    const float hx = length * 0.5f;
    for (float x : {-hx, hx}) {
        b.box({x, 0.55f, 0}, {0.15f, 1.1f, 0.15f}, palette::barrierWhite);
        b.box({x, 0.08f, 0}, {0.5f, 0.16f, 0.5f}, palette::bumper);
    }
    // Stripes of about half a metre that fill the length exactly: 4 m gives 8 of 0.5 m, and 4.3 m
    // gives 8 of 0.5375 m.
    const int stripes = std::max(2, int(length / 0.5f));
    const float sw = length / stripes;
    for (int i = 0; i < stripes; ++i)
        b.box({-hx + sw * (i + 0.5f), 0.95f, 0}, {sw, 0.22f, 0.08f},
              i % 2 ? palette::barrierWhite : palette::barrierRed);
    return b.take();
}

// The ramp rises towards +Z, from the ground to `height`, and is centred on the origin.
MeshData ramp(float length, float width, float height) {
    MeshBuilder b;
    b.wedge({0, height * 0.5f, 0}, {width, height, length}, palette::rampBase);
    // Chevrons painted on the slope, lifted along its normal so they never flicker.
    const float slope = std::atan2(height, length);
    // Puts the origin at the middle of the slope with local Z running up it. The negative angle
    // about X is what lifts the +Z end; a positive one would tilt the stripes into the ramp.
    glm::mat4 m = glm::translate(glm::mat4(1), {0, height * 0.5f, 0});
    m = glm::rotate(m, -slope, glm::vec3(1, 0, 0));
    b.setTransform(m);
    // Length of the slope itself, longer than the ramp's footprint. The four stripes sit at 1/8,
    // 3/8, 5/8 and 7/8 of it.
    const float along = std::sqrt(length * length + height * height);
    for (int i = 0; i < 4; ++i) {
        float z = -along * 0.5f + along * (i + 0.5f) / 4.f;
        b.groundRect(0, z, 0.012f, width * 0.8f, 0.4f, 0, palette::rampStripe);
    }
    // The side rails are given in upright coordinates, so the slope's transform has to go first.
    b.setTransform(glm::mat4(1));
    // The rails start at the ground like the ramp but end 0.2 m above its top, which makes them
    // stand out more the higher the ramp gets.
    for (float x : {-width * 0.5f - 0.1f, width * 0.5f + 0.1f})
        b.wedge({x, height * 0.5f + 0.1f, 0}, {0.2f, height + 0.2f, length}, palette::barrierRed);
    return b.take();
}

// A flat arrow pointing to +Z and centred on the origin: the shaft takes 60 % of the length and
// the head the remaining 40 %, with a head as wide as 60 % of the length.
MeshData groundArrow(float length, Rgba color) {
    MeshBuilder b;
    const float shaft = length * 0.6f, w = length * 0.18f;
    b.groundRect(0, -length * 0.5f + shaft * 0.5f, kMark, w, shaft, 0, color);
    const float z0 = -length * 0.5f + shaft, z1 = length * 0.5f, hw = length * 0.3f;
    // This corner order makes the face look up; swapping two of them would turn it to the ground.
    b.triangle({-hw, kMark, z0}, {0, kMark, z1}, {hw, kMark, z0}, color);
    return b.take();
}

ChevronStrip chevronStrip(float length, float width) {
    ChevronStrip s;
    s.length = length;
    // About one chevron a metre, so 6 m gives 6. The upper bound leaves room for part 0, which
    // stays the identity, among the kMaxParts matrices of a draw.
    s.count = std::clamp(int(std::lround(length)), 2, kMaxParts - 1);
    // A width of zero or less asks for the default, 60 % of the length but at most 2.4 m: a 3 m
    // strip becomes 1.8 m wide.
    s.width = width > 0.f ? width : std::min(0.6f * length, 2.4f);
    return s;
}

// Draws the chevrons in their rest places, pointing to +Z, with chevron i as part i + 1.
// chevronPose and guideArrowRow rely on that numbering and on the same centres, period * (i + 0.5)
// from the -Z end.
MeshData guideArrow(const ChevronStrip& s, Rgba color) {
    MeshBuilder b;
    const float period = s.length / float(s.count);
    // A chevron fills 0.75 of its period, which leaves a gap of a quarter period to the next. For
    // a strip of length 6 with 6 chevrons that is 0.75 m of ink and 0.25 m of road.
    const float depth = period * 0.75f, bar = period * 0.3f, hw = s.width * 0.5f;
    // A face seen from above whatever order the corners come in.
    auto up = [&](glm::vec3 a, glm::vec3 c, glm::vec3 d, glm::vec3 e) {
        // The two arms are mirror images, so one of them arrives with its corners the other way
        // round. Swapping the second and fourth corner reverses the winding and turns that face
        // up.
        if (glm::cross(c - a, d - a).y < 0) std::swap(c, e);
        b.quad(a, c, d, e, color);
    };
    for (int i = 0; i < s.count; ++i) {
        b.setPart(i + 1);
        const float z = -s.length * 0.5f + period * (i + 0.5f);
        const float tip = z + depth * 0.5f, tail = z - depth * 0.5f;
        // Two arms meeting at the tip; each is a parallelogram `bar` deep along Z.
        for (float side : {-1.f, 1.f}) {
            up({0, kMark, tip}, {side * hw, kMark, tail + bar}, {side * hw, kMark, tail},
               {0, kMark, tip - bar});
        }
    }
    b.setPart(0);
    return b.take();
}

// Slides the chevrons of a guideArrow mesh along the strip and fills one matrix a part, with the
// identity at index 0. Only offset.x counts, in strip lengths: raising it moves the chevrons
// towards -Z and lowering it moves them towards their tips.
void chevronPose(const ChevronStrip& s, glm::vec2 offset, std::vector<glm::mat4>& out) {
    out.assign(std::size_t(s.count) + 1, glm::mat4(1));
    const float L = s.length, period = L / float(s.count);
    // The picture repeats every texture width: keep only the fraction, so offsets that grow
    // without bound keep their precision.
    const float frac = offset.x - std::floor(offset.x);
    for (int i = 0; i < s.count; ++i) {
        const float rest = period * (i + 0.5f);  // from the strip's -Z end
        float along = rest - frac * L;
        // Wraps the place into the strip, so a chevron leaving one end comes back at the other:
        // with L = 6, -1 becomes 5.
        along -= L * std::floor(along / L);
        // Shrinks a chevron within half a period of either end, which hides the jump of the wrap.
        // With L = 6, 6 chevrons and offset.x = 0.05, the first moves from 0.5 to 0.2, and k is
        // 0.2 / 0.5 = 0.4. At offset 0 every k is 1.
        const float k = std::clamp(std::min(along, L - along) / (period * 0.5f), 0.f, 1.f);
        glm::mat4 m = glm::translate(glm::mat4(1), {0, 0, -L * 0.5f + along});
        m = glm::scale(m, {k, 1, k});
        // Read from the right: bring the chevron's rest centre to the origin, scale it there, then
        // move it to its new place. Scaling before the first step would drag it towards the
        // strip's middle. Y keeps scale 1 so the paint stays at its height.
        out[std::size_t(i) + 1] = glm::translate(m, {0, 0, L * 0.5f - rest});
    }
}

// Bakes one copy of the arrow for each placement into a single mesh. Positions stay at rest; what
// the shader needs to slide a chevron goes into `scroll`, which must stay parallel to `vertices`.
// `strip` has to be the one the arrow was built from, since the rest centres are worked out again
// from it.
MeshData guideArrowRow(const MeshData& arrow, const ChevronStrip& strip,
                       const std::vector<glm::mat4>& placements) {
    MeshData out;
    const std::size_t nv = arrow.vertices.size(), ni = arrow.indices.size();
    out.vertices.reserve(nv * placements.size());
    out.scroll.reserve(nv * placements.size());
    out.indices.reserve(ni * placements.size());
    const float L = strip.length, period = L / float(strip.count);
    for (const glm::mat4& place : placements) {
        const std::uint32_t base = std::uint32_t(out.vertices.size());
        // The placement without its translation, because the scroll vectors are directions and
        // offsets, not points. A scale in the placement stays in them.
        const glm::mat3 turn(place);
        for (const Vertex& v : arrow.vertices) {
            Vertex w = v;
            w.pos = glm::vec3(place * glm::vec4(v.pos, 1));
            // The scroll data takes over the part matrices' job, so the whole row is drawn as part
            // 0.
            w.part = 0;
            const glm::vec3 n = turn * v.normal;
            // A placement that flattens the normal to zero length would make normalize divide by
            // zero; the untransformed normal is kept then.
            w.normal = glm::length(n) > 0 ? glm::normalize(n) : v.normal;
            out.vertices.push_back(w);
            ScrollVertex sv;
            const int chevron = int(v.part + 0.5f) - 1;  // chevron i is part i + 1
            // Vertices outside the strip's chevrons, such as part 0, keep an all-zero entry, but
            // it is still pushed below so that the two arrays stay the same length.
            if (chevron >= 0 && chevron < strip.count) {
                const float rest = period * (float(chevron) + 0.5f);  // from the arrow's -Z end
                const glm::vec3 centre{0, 0, -L * 0.5f + rest};
                sv.axis = glm::vec4(turn * glm::vec3(0, 0, L), rest / L);
                // Offset from the chevron's own rest centre, the point it shrinks towards. Y is
                // dropped because the slide and the shrink happen in the ground plane.
                sv.across = glm::vec4(turn * glm::vec3(v.pos.x - centre.x, 0, v.pos.z - centre.z),
                                      float(strip.count));
            }
            out.scroll.push_back(sv);
        }
        // Moves the indices on to this copy's vertices: with nv vertices an arrow, copy k starts
        // at k * nv.
        for (std::uint32_t i : arrow.indices) out.indices.push_back(base + i);
    }
    return out;
}

// Returns the ends of the paint at rest, tail first, in the space `place` maps to. A chevron fills
// 0.75 of its period, so an eighth of a period is blank at both ends: length 6 with 6 chevrons
// gives 3 - 0.125 = 2.875 m from the middle.
std::pair<glm::vec3, glm::vec3> guideArrowInkEnds(const ChevronStrip& strip, const glm::mat4& place) {
    const float half = strip.length * (0.5f - 0.125f / float(strip.count));
    return {glm::vec3(place * glm::vec4(0, 0, -half, 1)), glm::vec3(place * glm::vec4(0, 0, half, 1))};
}

// Tells how much longer an arrow has to be to cover at least `minShare` of the screen height,
// between 1 and maxStretch. It scales the present screen length in proportion, so under
// perspective the result is an estimate.
float guideArrowStretch(const glm::mat4& viewProj, glm::vec3 tail, glm::vec3 head, float aspect,
                        float minShare, float maxStretch) {
    const glm::vec4 t = viewProj * glm::vec4(tail, 1), h = viewProj * glm::vec4(head, 1);
    // An end at or behind the camera plane has no usable projection, and dividing by its w would
    // flip or blow up the point; such arrows keep their length.
    if (t.w <= 1e-3f || h.w <= 1e-3f || minShare <= 0.f) return 1.f;
    // Multiplying x by the aspect ratio measures both axes in the same unit, half a screen height.
    const glm::vec2 d = (glm::vec2(h) / h.w - glm::vec2(t) / t.w) * glm::vec2(aspect, 1.f);
    // The screen is 2 units high, hence the factor 2: a share of 0.1 and a length of 0.1 give 0.2
    // / 0.1 = 2. The small floor covers an arrow seen end on, and the inner max keeps clamp's
    // bounds in order when maxStretch is below 1.
    return std::clamp(2.f * minShare / std::max(glm::length(d), 1e-6f), 1.f, std::max(maxStretch, 1.f));
}

MeshData parkingBay(float width, float length) {
    MeshBuilder b;
    const float lw = 0.15f, hx = width * 0.5f, hz = length * 0.5f;
    b.groundRect(-hx, 0, kMark, lw, length, 0, palette::bayMarker);
    b.groundRect(hx, 0, kMark, lw, length, 0, palette::bayMarker);
    // The cross lines are one line width longer than the bay, which fills the outer corners where
    // they meet the side lines.
    b.groundRect(0, -hz, kMark, width + lw, lw, 0, palette::bayMarker);
    b.groundRect(0, hz, kMark, width + lw, lw, 0, palette::bayMarker);
    // Stop marker: a hatched block at the front of the bay.
    for (int i = 0; i < 4; ++i)
        b.groundRect(-hx * 0.6f + i * hx * 0.4f, hz - 0.8f, kMark, 0.25f, 1.f, 0.6f, palette::bayMarker);
    // The arrow takes 30 % of the bay's length up to 3 m, so a 14 m bay gets 3 m and an 8 m bay
    // 2.4 m.
    MeshData arrow = groundArrow(std::min(3.f, length * 0.3f), palette::bayArrow);
    b.mesh().append(arrow);
    return b.take();
}

// ---- People -------------------------------------------------------------------------------

namespace {
// Pivots of the person's limbs in the rest pose, metres.
constexpr glm::vec3 kShoulderL{0.24f, 1.40f, 0}, kShoulderR{-0.24f, 1.40f, 0};
// The leg boxes in person() end at this height, so the legs turn at their top. Left is +X because
// a person faces +Z.
constexpr glm::vec3 kHipL{0.1f, 0.88f, 0}, kHipR{-0.1f, 0.88f, 0};
constexpr glm::vec3 kNeck{0, 1.48f, 0};

// Rotation about a point: move the pivot to the origin, turn, move back.
glm::mat4 about(const glm::vec3& pivot, float angle, const glm::vec3& axis) {
    glm::mat4 m = glm::translate(glm::mat4(1), pivot);
    m = glm::rotate(m, angle, axis);
    return glm::translate(m, -pivot);
}
}  // namespace

// Builds the rest pose with the feet on y = 0. The part set before a group of boxes decides which
// matrix of personPose moves them, and the pivots there are measured in this same pose.
MeshData person(const PersonLook& look) {
    const Rgba skin = palette::skin[std::size_t(std::abs(look.skin)) % palette::skin.size()];
    const Rgba shirt = palette::clothes[std::size_t(std::abs(look.shirt)) % palette::clothes.size()];
    MeshBuilder b;
    b.setPart(kLegL);
    b.box({0.1f, 0.45f, 0}, {0.15f, 0.86f, 0.18f}, palette::trousers);
    b.box({0.1f, 0.04f, 0.04f}, {0.16f, 0.08f, 0.26f}, palette::bumper);
    b.setPart(kLegR);
    b.box({-0.1f, 0.45f, 0}, {0.15f, 0.86f, 0.18f}, palette::trousers);
    b.box({-0.1f, 0.04f, 0.04f}, {0.16f, 0.08f, 0.26f}, palette::bumper);
    b.setPart(kTorso);
    b.box({0, 1.15f, 0}, {0.42f, 0.6f, 0.24f}, shirt);
    b.box({0, 0.9f, 0}, {0.38f, 0.1f, 0.22f}, palette::trousers);
    b.setPart(kArmL);
    b.box({0.29f, 1.13f, 0}, {0.11f, 0.56f, 0.13f}, shirt.shade(0.9f));
    b.box({0.29f, 0.8f, 0}, {0.1f, 0.12f, 0.11f}, skin);
    b.setPart(kArmR);
    b.box({-0.29f, 1.13f, 0}, {0.11f, 0.56f, 0.13f}, shirt.shade(0.9f));
    b.box({-0.29f, 0.8f, 0}, {0.1f, 0.12f, 0.11f}, skin);
    b.setPart(kHead);
    b.box({0, 1.51f, 0}, {0.1f, 0.07f, 0.1f}, skin);
    b.ball({0, 1.64f, 0}, {0.12f, 0.13f, 0.12f}, skin);
    b.box({0, 1.74f, -0.02f}, {0.22f, 0.06f, 0.22f}, palette::hair);
    return b.take();
}

// Writes kPersonParts matrices to `out`, which must have room for them. `t` is in seconds; the
// pose is worked out from it alone, so calls may come in any order.
void personPose(PersonPose pose, float t, glm::mat4* out) {
    for (int i = 0; i < kPersonParts; ++i) out[i] = glm::mat4(1);
    const glm::vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
    glm::mat4 body(1);
    float armL = 0, armR = 0, legL = 0, legR = 0, armSideL = 0, armSideR = 0, nod = 0;
    switch (pose) {
        case PersonPose::Idle: {
            // Slow breathing and a small weight shift, 4 s loop.
            const float w = std::sin(t * kPi * 0.5f);
            body = glm::translate(glm::mat4(1), {0, 0.008f * w, 0});
            armL = 0.04f * w;
            armR = -0.04f * w;
            // The nod runs at half the rate of the breathing, one cycle in 8 s.
            nod = 0.03f * std::sin(t * kPi * 0.25f);
            break;
        }
        case PersonPose::Walk: {
            // One stride a second; arms swing against the legs.
            const float s = std::sin(t * 2 * kPi);
            // The body is highest when the legs pass each other and lowest when they are spread.
            // At t = 0 the legs are together and the body is 0.03 m up; at t = 0.25 the left leg
            // is 0.5 rad forward and the body is back down.
            body = glm::translate(glm::mat4(1), {0, 0.03f * std::abs(std::cos(t * 2 * kPi)), 0});
            // A negative angle about X swings a limb forward (+Z).
            legL = -0.5f * s;
            legR = 0.5f * s;
            armL = 0.45f * s;
            armR = -0.45f * s;
            break;
        }
        case PersonPose::Dance: {
            // Two beats a second: bounce, hip sway and waving arms held high.
            const float beat = std::sin(t * 4 * kPi), sway = std::sin(t * 2 * kPi);
            body = glm::translate(glm::mat4(1), {0.05f * sway, 0.05f * std::abs(beat), 0}) *
                   about({0, 0.9f, 0}, 0.12f * sway, Z);
            // Angles about Z from the hanging arm, between 2.0 and 2.8 rad, well above the
            // shoulder. The signs are opposite so that both arms swing outwards.
            armSideL = 2.4f + 0.4f * beat;
            armSideR = -2.4f - 0.4f * beat;
            // One leg takes the positive half of the beat and the other the negative half, so they
            // kick in turn and one foot stays down.
            legL = 0.25f * std::max(0.f, beat);
            legR = 0.25f * std::max(0.f, -beat);
            nod = 0.15f * beat;
            break;
        }
    }
    out[kTorso] = body;
    // The rightmost matrix acts first: the head turns, then nods, then follows the body.
    out[kHead] = body * about(kNeck, nod, X) *
                 about(kNeck, pose == PersonPose::Dance ? 0.2f * std::sin(t * 2 * kPi) : 0.f, Y);
    // The arm swings about X first and is then raised sideways about Z, both at the shoulder,
    // before the body's movement carries it along.
    out[kArmL] = body * about(kShoulderL, armSideL, Z) * about(kShoulderL, armL, X);
    out[kArmR] = body * about(kShoulderR, armSideR, Z) * about(kShoulderR, armR, X);
    // The legs leave out `body`, so the feet do not bob or sway with the torso.
    out[kLegL] = about(kHipL, legL, X);
    out[kLegR] = about(kHipR, legR, X);
}

// ---- Vehicles -----------------------------------------------------------------------------

MeshData trafficCar(int style, int colorIndex, VehicleRig* rig) {
    // The % of a negative number is negative in C++, so the count is added before the second %:
    // style -1 becomes the last one.
    style = ((style % kCarStyles) + kCarStyles) % kCarStyles;
    Rgba paint = palette::carPaint[std::size_t(std::abs(colorIndex)) % palette::carPaint.size()];
    if (style == 3) paint = palette::laneYellow;  // taxis are always yellow
    struct Shape {
        float len, w, bodyH, cabH, cabLen, cabOffset;
    };
    static constexpr Shape shapes[kCarStyles] = {
        {4.4f, 1.8f, 0.62f, 0.5f, 2.2f, -0.2f},    // sedan
        {3.8f, 1.75f, 0.62f, 0.55f, 2.0f, -0.5f},  // hatchback
        {4.8f, 1.95f, 0.9f, 0.75f, 3.6f, -0.4f},   // van
        {4.5f, 1.8f, 0.62f, 0.5f, 2.2f, -0.2f},    // taxi
        {5.0f, 1.9f, 0.7f, 0.55f, 1.6f, 0.6f},     // pickup
        {4.7f, 1.8f, 0.62f, 0.52f, 2.8f, -0.6f},   // estate
    };
    const Shape& s = shapes[style];
    const float r = 0.33f, bodyY0 = 0.3f;
    // Resets the rig with empty wheel lists before wheel() appends to them; a rig reused from
    // another vehicle would otherwise keep its old wheels. The height runs to the cabin roof and
    // leaves out the taxi sign.
    if (rig) *rig = VehicleRig{{}, {}, r, s.len, s.w, bodyY0 + s.bodyH + s.cabH};
    MeshBuilder b;
    b.box({0, bodyY0 + s.bodyH * 0.5f, 0}, {s.w, s.bodyH, s.len}, paint);
    const float cabY = bodyY0 + s.bodyH + s.cabH * 0.5f;
    b.box({0, cabY, s.cabOffset}, {s.w * 0.86f, s.cabH, s.cabLen}, paint);
    // Glass: a slightly larger, shorter box around the cabin leaves pillars of paint at the ends.
    b.box({0, cabY + 0.02f, s.cabOffset}, {s.w * 0.88f, s.cabH * 0.7f, s.cabLen * 0.86f},
          palette::windowGlass);
    // The pickup's cab covers z from -0.2 to 1.4 and this load bed -2.4 to -0.4, so the two stay
    // apart.
    if (style == 4)
        b.box({0, bodyY0 + s.bodyH + 0.15f, -s.len * 0.28f}, {s.w * 0.9f, 0.3f, s.len * 0.4f},
              paint.shade(0.8f));
    if (style == 3)
        b.box({0, bodyY0 + s.bodyH + s.cabH + 0.1f, s.cabOffset}, {0.6f, 0.2f, 0.25f}, palette::laneWhite);
    const float zf = s.len * 0.5f + 0.02f, zb = -s.len * 0.5f - 0.02f, ly = bodyY0 + s.bodyH * 0.6f;
    for (float x : {-s.w * 0.35f, s.w * 0.35f}) {
        b.box({x, ly, zf}, {0.35f, 0.14f, 0.04f}, palette::headlight);
        b.box({x, ly, zb}, {0.35f, 0.14f, 0.04f}, palette::taillight);
    }
    b.box({0, bodyY0 + 0.08f, zf}, {s.w + 0.04f, 0.16f, 0.08f}, palette::bumper);
    b.box({0, bodyY0 + 0.08f, zb}, {s.w + 0.04f, 0.16f, 0.08f}, palette::bumper);
    // With a 0.22 m wide tyre this puts the outer face 0.01 m outside the body, so the wheel shows
    // beside the solid body box.
    const float wx = s.w * 0.5f - 0.1f, wz = s.len * 0.5f - 0.8f;
    int part = 1;
    // Parts 1 to 4 are front +X, front -X, rear +X and rear -X; the front pair steers.
    for (float z : {wz, -wz})
        for (float x : {wx, -wx}) wheel(b, part++, {x, r, z}, r, 0.22f, rig, z > 0);
    return b.take();
}

// The table is built on the first call and lives until the program ends, so the reference may be
// kept.
const BusSpec& busSpec(int number) {
    static const BusSpec specs[kBusCount] = {
        {"City Classic",
         11.0f,
         2.5f,
         3.0f,
         {246, 196, 48},
         {40, 40, 46},
         {240, 240, 236},
         BusWindows::Band,
         2,
         false,
         false,
         2},
        {"Metro Blue",
         12.0f,
         2.5f,
         3.1f,
         {52, 110, 200},
         {240, 240, 236},
         {220, 224, 232},
         BusWindows::Panes,
         2,
         false,
         true,
         2},
        {"Red Line",
         11.5f,
         2.5f,
         3.0f,
         {214, 58, 52},
         {246, 196, 48},
         {240, 240, 236},
         BusWindows::Band,
         2,
         false,
         false,
         2},
        {"Green Hopper",
         9.5f,
         2.4f,
         2.9f,
         {70, 160, 110},
         {240, 240, 236},
         {200, 230, 210},
         BusWindows::Tall,
         2,
         false,
         true,
         1},
        {"Double Decker",
         11.0f,
         2.55f,
         4.3f,
         {200, 36, 40},
         {240, 240, 236},
         {200, 36, 40},
         BusWindows::Panes,
         2,
         true,
         false,
         1},
        {"Airport Shuttle",
         12.5f,
         2.55f,
         3.2f,
         {240, 240, 236},
         {52, 110, 200},
         {240, 240, 236},
         BusWindows::Tall,
         2,
         false,
         true,
         2},
        {"Night Owl",
         12.0f,
         2.5f,
         3.1f,
         {40, 40, 46},
         {120, 90, 170},
         {60, 62, 68},
         BusWindows::Band,
         2,
         false,
         true,
         2},
        {"School Run",
         10.5f,
         2.45f,
         3.0f,
         {250, 176, 20},
         {30, 30, 34},
         {250, 176, 20},
         BusWindows::Panes,
         2,
         false,
         false,
         1},
        {"Coastal Coach",
         13.0f,
         2.55f,
         3.5f,
         {60, 170, 200},
         {240, 240, 236},
         {230, 240, 246},
         BusWindows::Tall,
         3,
         false,
         true,
         1},
        {"Sunset Express",
         12.5f,
         2.55f,
         3.4f,
         {236, 128, 40},
         {214, 58, 52},
         {240, 240, 236},
         BusWindows::Band,
         3,
         false,
         true,
         1},
        {"Sky Decker",
         12.0f,
         2.55f,
         4.3f,
         {52, 110, 200},
         {246, 196, 48},
         {52, 110, 200},
         BusWindows::Band,
         3,
         true,
         true,
         2},
        {"Forest Line",
         11.0f,
         2.5f,
         3.0f,
         {64, 120, 70},
         {226, 190, 120},
         {200, 210, 190},
         BusWindows::Panes,
         2,
         false,
         false,
         2},
        {"Silver Arrow",
         13.5f,
         2.55f,
         3.3f,
         {170, 176, 186},
         {40, 40, 46},
         {200, 204, 212},
         BusWindows::Tall,
         3,
         false,
         true,
         1},
        {"Cherry Mini",
         8.0f,
         2.3f,
         2.8f,
         {190, 40, 90},
         {240, 240, 236},
         {240, 240, 236},
         BusWindows::Tall,
         2,
         false,
         true,
         1},
        {"Royal Tour",
         12.0f,
         2.55f,
         4.4f,
         {120, 90, 170},
         {230, 184, 80},
         {120, 90, 170},
         BusWindows::Tall,
         3,
         true,
         false,
         1},
        {"Gold Liner",
         14.0f,
         2.6f,
         3.6f,
         {230, 184, 80},
         {40, 40, 46},
         {240, 236, 220},
         BusWindows::Band,
         3,
         false,
         true,
         2},
    };
    // Numbers start at 1. Those outside the table give the first or last bus here, whereas
    // meshByName reports them as an error.
    return specs[std::clamp(number, 1, kBusCount) - 1];
}

MeshData bus(int number, VehicleRig* rig) {
    const BusSpec& s = busSpec(number);
    const float r = 0.5f, y0 = 0.45f, hl = s.length * 0.5f, hw = s.width * 0.5f;
    // Must come before the wheels, which append to the rig's empty lists.
    if (rig) *rig = VehicleRig{{}, {}, r, s.length, s.width, s.height};
    MeshBuilder b;
    const float bodyH = s.height - y0;
    b.box2({0, y0 + bodyH * 0.5f, 0}, {s.width, bodyH, s.length}, s.body, s.roof);
    // Skirt stripe along both sides and the back.
    b.box({0, y0 + 0.35f, 0}, {s.width + 0.04f, 0.3f, s.length + 0.04f}, s.stripe);
    // Window rows: the lower deck sits from 1.3 m, an upper deck 1.45 m higher.
    const int decks = s.doubleDeck ? 2 : 1;
    const float deckTop = s.doubleDeck ? 1.45f : 0.f;
    for (int d = 0; d < decks; ++d) {
        // Lower panes start at 1.3 m and upper ones at 2.75 m; tall windows are 1.1 m high, the
        // others 0.85 m.
        const float wy0 = 1.3f + d * deckTop, wh = s.windows == BusWindows::Tall ? 1.1f : 0.85f;
        const float front = hl - (s.slantFront ? 1.2f : 1.0f), back = -hl + 0.6f;
        for (float side : {-1.f, 1.f}) {
            const float x = side * (hw + 0.02f);
            if (s.windows == BusWindows::Band) {
                b.box({x, wy0 + wh * 0.5f, (front + back) * 0.5f}, {0.02f, wh, front - back},
                      palette::windowGlass);
            } else {
                // A 12 m bus with a slanted front has 10.2 m for windows; at 1.4 m a pane that
                // makes 7, each step about 1.46 m wide. The pane fills 84 % of its step, and the
                // paint between reads as pillars.
                const int panes =
                    std::max(3, int((front - back) / (s.windows == BusWindows::Panes ? 1.4f : 1.8f)));
                const float step = (front - back) / panes;
                for (int i = 0; i < panes; ++i)
                    b.box({x, wy0 + wh * 0.5f, back + step * (i + 0.5f)}, {0.02f, wh, step * 0.84f},
                          palette::windowGlass);
            }
        }
    }
    // Kerb-side doors (-X): dark glass from the step to the window top.
    for (int i = 0; i < s.doors; ++i) {
        // The first door sits behind the front corner, a second one at mid length.
        const float z = i == 0 ? hl - 1.6f : 0.f;
        // The door reaches 0.045 m out from the side and the windows 0.03 m, so it covers the
        // panes it crosses.
        b.box({-hw - 0.035f, y0 + 1.25f, z}, {0.02f, 2.2f, 1.1f}, palette::windowGlass.shade(0.8f));
        b.box({-hw - 0.045f, y0 + 1.25f, z}, {0.01f, 2.2f, 0.06f}, palette::bumper);
    }
    // Windscreen: raked fronts get a wedge of glass, flat ones a pane.
    const float zf = hl + 0.02f;
    if (s.slantFront) {
        glm::vec3 a{-hw * 0.92f, 1.2f, zf}, c{hw * 0.92f, 1.2f, zf};
        glm::vec3 top{0, s.height - (s.doubleDeck ? 1.7f : 0.3f), zf - 0.5f};
        b.quad(a, c, {c.x, top.y, top.z}, {a.x, top.y, top.z}, palette::windowGlass);
    } else {
        // The pane is centred at 1.975 m on a single deck but at 1.7 m on a double one, where it
        // ends at 2.3 m, below the upper pane that starts at 2.85 m.
        b.box({0, 1.3f + (s.doubleDeck ? 0.f : 0.55f) * 0.5f + 0.4f, zf}, {s.width * 0.9f, 1.2f, 0.02f},
              palette::windowGlass);
        if (s.doubleDeck) b.box({0, 3.25f, zf}, {s.width * 0.9f, 0.8f, 0.02f}, palette::windowGlass);
    }
    // Destination sign, lights, bumpers, the rear window and a roof unit.
    b.box({0, s.height - 0.25f, zf + 0.01f}, {s.width * 0.7f, 0.28f, 0.02f}, palette::bumper);
    b.box({0, s.height - 0.25f, zf + 0.025f}, {s.width * 0.55f, 0.16f, 0.01f}, palette::laneYellow);
    for (float x : {-hw + 0.3f, hw - 0.3f}) {
        b.box({x, y0 + 0.7f, zf}, {0.35f, 0.22f, 0.05f}, palette::headlight);
        b.box({x, y0 + 0.7f, -zf}, {0.3f, 0.35f, 0.05f}, palette::taillight);
    }
    b.box({0, y0 + 0.1f, zf + 0.03f}, {s.width + 0.06f, 0.28f, 0.1f}, palette::bumper);
    b.box({0, y0 + 0.1f, -zf - 0.03f}, {s.width + 0.06f, 0.28f, 0.1f}, palette::bumper);
    b.box({0, s.height - 1.0f, -zf}, {s.width * 0.8f, 0.7f, 0.02f}, palette::windowGlass);
    b.box({0, s.height + 0.15f, -hl * 0.3f}, {s.width * 0.6f, 0.3f, s.length * 0.25f}, s.roof.shade(0.85f));
    // Wheels: a front axle and one or two rear axles, protruding a little past the sides.
    const float wx = hw - 0.12f, zFront = hl - 2.1f, zRear = -hl + 2.6f;
    // Pairs of an axle's z position and whether it steers, front first. The order sets the wheels'
    // part numbers.
    std::vector<std::pair<float, bool>> axles = {{zFront, true}, {zRear, false}};
    // The spacing of 1.3 m is more than the 1 m wheel diameter, so the tyres of the two rear axles
    // do not touch.
    if (s.axles == 3) axles.push_back({zRear - 1.3f, false});
    int part = 1;
    for (auto [z, steer] : axles)
        for (float x : {wx, -wx}) wheel(b, part++, {x, r, z}, r, 0.3f, rig, steer);
    return b.take();
}

// Fills one matrix a part for a mesh built together with `rig`: the identity for the body at index
// 0, then wheel i at i + 1. Angles are in radians, and a growing wheelAngle rolls the vehicle
// towards +Z.
void vehiclePose(const VehicleRig& rig, float wheelAngle, float steer, std::vector<glm::mat4>& out) {
    out.assign(rig.wheelCenters.size() + 1, glm::mat4(1));
    for (std::size_t i = 0; i < rig.wheelCenters.size(); ++i) {
        const glm::vec3 c = rig.wheelCenters[i];
        glm::mat4 m = glm::translate(glm::mat4(1), c);
        // Steering is applied outside the spin, so the axle turns with it. In the other order the
        // steering axis would go round with the wheel.
        if (rig.steers[i]) m = glm::rotate(m, steer, glm::vec3(0, 1, 0));
        m = glm::rotate(m, wheelAngle, glm::vec3(1, 0, 0));
        out[i + 1] = glm::translate(m, -c);
    }
}

// ---- By name ------------------------------------------------------------------------------

const std::vector<std::string>& kindNames() {
    // These names have to match the branches of meshByName; a new kind needs an entry in both.
    static const std::vector<std::string> names = {
        "road",         "junction_cross", "junction_t",  "junction_corner",
        "pavement",     "building",       "tree",        "hotel",
        "barrier",      "ramp",           "parking_bay", "arrow",
        "route_arrows", "person",         "car",         "bus",
        "box"};
    return names;
}

namespace {

// The checks of byName, and the geometry too unless `out` is null (a check of a scene file's
// mesh only: building a city's meshes twice, once to validate them, doubled its load).
bool meshByName(std::string_view kind, const MeshParams& p, MeshData* out, VehicleRig* rig,
                std::string& error) {
    // A missing key takes the default. Keys that a kind does not use go unreported.
    auto get = [&](std::string_view key, float def) {
        auto it = p.find(key);
        return it == p.end() ? def : it->second;
    };
    auto geti = [&](std::string_view key, int def) { return int(std::lround(get(key, float(def)))); };
    // Returns the value, or -1 after setting `error`. Accepted values are above zero, so callers
    // can test for a negative result.
    auto positive = [&](std::string_view key, float def) {
        float v = get(key, def);
        // Written as a negated test so that NaN, which fails every comparison, is refused too.
        if (!(v > 0.f) || v > 1000.f) {
            error = "mesh '" + std::string(kind) + "': " + std::string(key) + " must be in (0, 1000], got " +
                    std::to_string(v);
            return -1.f;
        }
        return v;
    };
    error.clear();
    if (kind == "road") {
        // Both are read before the test, so when both are bad the message names the width.
        float l = positive("length", kTileSize), w = positive("width", kTileSize);
        if (l < 0 || w < 0) return false;
        if (out) *out = roadStraight(l, w);
    } else if (kind == "junction_cross" || kind == "junction_t" || kind == "junction_corner") {
        float s = positive("width", kTileSize);
        if (s < 0) return false;
        JunctionKind k = kind == "junction_cross" ? JunctionKind::Cross
                         : kind == "junction_t"   ? JunctionKind::T
                                                  : JunctionKind::Corner;
        if (out) *out = roadJunction(k, s);
    } else if (kind == "pavement") {
        float w = positive("width", 10), d = positive("depth", 3), h = positive("height", 0.15f);
        if (w < 0 || d < 0 || h < 0) return false;
        if (out) *out = pavement(w, d, h);
    } else if (kind == "building") {
        float w = positive("width", 12), d = positive("depth", 12);
        if (w < 0 || d < 0) return false;
        // The floor count and colour are not checked here because building() brings them into
        // range itself.
        if (out) *out = building(geti("floors", 4), w, d, geti("color", 0), std::uint32_t(geti("seed", 1)));
    } else if (kind == "tree") {
        float h = positive("height", 6);
        if (h < 0) return false;
        if (out) *out = tree(h, std::uint32_t(geti("seed", 0)));
    } else if (kind == "hotel") {
        if (out) *out = hotel();
    } else if (kind == "barrier") {
        float l = positive("length", 4);
        if (l < 0) return false;
        if (out) *out = barrier(l);
    } else if (kind == "ramp") {
        float l = positive("length", 8), w = positive("width", 4), h = positive("height", 1.5f);
        if (l < 0 || w < 0 || h < 0) return false;
        if (out) *out = ramp(l, w, h);
    } else if (kind == "parking_bay") {
        float w = positive("width", 4), l = positive("length", 14);
        if (w < 0 || l < 0) return false;
        if (out) *out = parkingBay(w, l);
    } else if (kind == "arrow" || kind == "route_arrows") {
        float l = positive("length", kArrowLength);
        if (l < 0) return false;
        // Width 0 stands for the default that chevronStrip derives from the length, so the range
        // check applies to other values only.
        const float w = get("width", 0);
        if (w != 0 && positive("width", 0) < 0) return false;
        if (out) *out = guideArrow(chevronStrip(l, w));
    } else if (kind == "person") {
        if (out) *out = person({geti("skin", 0), geti("shirt", 0)});
    } else if (kind == "car") {
        if (out) *out = trafficCar(geti("style", 0), geti("color", 0), rig);
    } else if (kind == "bus") {
        int n = geti("number", 1);
        // Checked here because busSpec would silently clamp the number and show another bus.
        if (n < 1 || n > kBusCount) {
            error =
                "mesh 'bus': number must be 1.." + std::to_string(kBusCount) + ", got " + std::to_string(n);
            return false;
        }
        if (out) *out = bus(n, rig);
    } else if (kind == "box") {
        // A unit-coloured box; the material colour tints it.
        float w = positive("width", 1), h = positive("height", 1), d = positive("depth", 1);
        if (w < 0 || h < 0 || d < 0) return false;
        // Raised by half its height so that the box stands on the ground.
        if (out) {
            MeshBuilder b;
            b.box({0, h * 0.5f, 0}, {w, h, d}, Rgba{255, 255, 255});
            *out = b.take();
        }
    } else {
        error = "unknown mesh kind '" + std::string(kind) + "'";
        return false;
    }
    return true;
}

}  // namespace

// `out` is written after the checks pass, so a failure leaves it as it was. `rig` may be null and
// is filled for cars and buses; other kinds leave it untouched.
Status byName(std::string_view kind, const MeshParams& p, MeshData& out, VehicleRig* rig) {
    std::string error;
    if (!meshByName(kind, p, &out, rig, error)) return fail(error);
    return {};
}

// Runs the same checks as byName without building geometry, so the two agree on what is valid.
Status checkByName(std::string_view kind, const MeshParams& p) {
    std::string error;
    if (!meshByName(kind, p, nullptr, nullptr, error)) return fail(error);
    return {};
}

}  // namespace engine::render::procedural
