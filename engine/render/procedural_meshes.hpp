#pragma once
// Meshes made by code at load time: the city kit, people, traffic cars and the 16 buses.
// Origins sit on the ground (y = 0) at the footprint's centre; vehicles and the hotel face +Z.
// Sizes are metres. Every colour comes from palette.hpp.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/render/mesh.hpp"

namespace engine::render::procedural {

inline constexpr float kTileSize = 10.f;  // road tiles and junctions are square, this wide

/// A straight road tile running along Z: asphalt, dashed centre line, solid edge lines.
MeshData roadStraight(float length = kTileSize, float width = kTileSize);

enum class JunctionKind { Cross, T, Corner };
/// A square junction. T is open to -X, +X and +Z; Corner is open to +X and +Z.
MeshData roadJunction(JunctionKind kind, float size = kTileSize);

/// A raised pavement slab (top at `height`) with curb edges.
MeshData pavement(float width, float depth, float height = 0.15f);

/// An office or flat block. `floors` >= 1 (3 m each); colour from palette::buildingWalls.
MeshData building(int floors, float width, float depth, int colorIndex, std::uint32_t seed);

/// A broadleaf (even seed) or conifer (odd seed) tree about `height` tall.
MeshData tree(float height, std::uint32_t seed);

/// The hotel: a wide six-floor front with an entrance canopy facing +Z.
MeshData hotel();

/// A striped barrier bar on two posts, spanning X.
MeshData barrier(float length = 4.f);

/// A stunt ramp rising along +Z.
MeshData ramp(float length = 8.f, float width = 4.f, float height = 1.5f);

/// A parking bay outline with an arrow and a stop marker at the +Z end.
MeshData parkingBay(float width = 4.f, float length = 14.f);

/// A painted ground arrow pointing +Z.
MeshData groundArrow(float length = 3.f, Rgba color = palette::bayArrow);

/// The guide arrow ("arrow" by name): a row of chevrons pointing +Z that can scroll along the
/// row. Chevron i is vertex part i + 1, so a draw moves the chevrons with chevronPose().
struct ChevronStrip {
    int count = 3;       // chevrons, 2..kMaxParts-1 (one a metre of length)
    float length = 3.f;  // m along Z, centred on the origin
    float width = 1.8f;  // m across
};
inline constexpr float kArrowLength = 3.f;  // m, the "arrow" kind's default length
/// The strip of a guide arrow `length` long; `width` 0 = 0.6 x length, at most 2.4 m.
ChevronStrip chevronStrip(float length, float width = 0.f);
MeshData guideArrow(const ChevronStrip& strip, Rgba color = palette::bayArrow);
/// Part matrices for the strip's picture scrolled by `offset` texture widths, the whole strip
/// being one width of a repeating texture: the picture moves by -offset.x * length along Z (as
/// sampling at uv + offset does), so an offset of 1 - or of 1/count - draws the rest picture
/// again. A chevron leaving one end re-enters at the other, shrunk to nothing at the ends so it
/// never pops. The row repeats only along its length: offset.y does not move it.
/// `out` gets count + 1 matrices (out[0] the identity).
void chevronPose(const ChevronStrip& strip, glm::vec2 offset, std::vector<glm::mat4>& out);
/// A route's guide arrows as one mesh, drawn in one call: `arrow` (guideArrow(strip)) copied to
/// each of `placements` at rest, all in part 0, with the scroll stream (MeshData::scroll) that
/// lets the renderer scroll every copy's chevrons by a draw's offset as chevronPose would.
MeshData guideArrowRow(const MeshData& arrow, const ChevronStrip& strip,
                       const std::vector<glm::mat4>& placements);

/// A far arrow of a row lies foreshortened on the ground: at 100 m an 8 m arrow is 2-3 lines of a
/// 720-line picture. The renderer's vertex shader stretches each arrow of a row about its middle
/// so that its ink's ends lie at least this share of the picture's height apart (12 lines at 720p,
/// the same share on a phone), up to kGuideArrowMaxStretch times its length (from the follow
/// camera, enough for an 8 m arrow out to about 140 m); it widens by the square root of the
/// stretch, at most kGuideArrowMaxWiden times. Near arrows are long enough on screen and draw as
/// they lie.
inline constexpr float kGuideArrowMinShare = 12.f / 720.f;
/// What the stretch aims at: a line over the minimum, as the chevrons' thin tips and tails cover
/// less than a whole line.
inline constexpr float kGuideArrowAimShare = 13.f / 720.f;
inline constexpr float kGuideArrowMaxStretch = 10.f;
inline constexpr float kGuideArrowMaxWiden = 1.25f;
/// Where the ink of a row's arrow `strip` placed at `place` begins and ends: the first chevron's
/// tail and the last one's tip, an eighth of a spacing inside the arrow's ends.
std::pair<glm::vec3, glm::vec3> guideArrowInkEnds(const ChevronStrip& strip, const glm::mat4& place);
/// The stretch the vertex shader gives a row's arrow whose ink runs from `tail` to `head` (world, m) seen
/// through `viewProj` on a picture `aspect` wide to 1 high: 1 for an arrow long enough on screen or with an
/// end behind the eye.
float guideArrowStretch(const glm::mat4& viewProj, glm::vec3 tail, glm::vec3 head, float aspect,
                        float minShare = kGuideArrowAimShare, float maxStretch = kGuideArrowMaxStretch);

// ---- People -------------------------------------------------------------------------------

/// Person parts (vertex part indices).
enum PersonPart : int { kTorso = 1, kHead, kArmL, kArmR, kLegL, kLegR, kPersonParts };
struct PersonLook {
    int skin = 0;   // palette::skin index
    int shirt = 0;  // palette::clothes index
};
/// A figure about 1.75 m tall in rest pose, facing +Z.
MeshData person(const PersonLook& look);

enum class PersonPose { Idle, Walk, Dance };
/// Part matrices for the pose at time `t` seconds (loops): out[0] is the identity,
/// out[kTorso..kLegR] move the parts. `out` must hold kPersonParts matrices.
void personPose(PersonPose pose, float t, glm::mat4* out);

// ---- Vehicles -----------------------------------------------------------------------------

/// Wheel layout of a vehicle mesh: wheel i is vertex part i + 1.
struct VehicleRig {
    std::vector<glm::vec3> wheelCenters;
    std::vector<bool> steers;  // front wheels turn with steering
    float wheelRadius = 0.35f;
    float length = 4.f, width = 1.8f, height = 1.5f;
};

inline constexpr int kCarStyles = 6;  // sedan, hatchback, van, taxi, pickup, estate
MeshData trafficCar(int style, int colorIndex, VehicleRig* rig = nullptr);

inline constexpr int kBusCount = 16;
enum class BusWindows { Band, Panes, Tall };
struct BusSpec {
    const char* name;
    float length, width, height;
    Rgba body, stripe, roof;
    BusWindows windows;
    int axles;        // 2 or 3
    bool doubleDeck;  // a second window band
    bool slantFront;  // raked windscreen
    int doors;        // on the kerb side (-X)
};
/// Bus 1..16; numbers out of range clamp.
const BusSpec& busSpec(int number);
MeshData bus(int number, VehicleRig* rig = nullptr);

/// Part matrices for a rig: wheels spun by `wheelAngle` radians about their axles and the steering
/// wheels yawed by `steer` radians. `out` gets wheelCenters.size() + 1 matrices (out[0] identity).
void vehiclePose(const VehicleRig& rig, float wheelAngle, float steer, std::vector<glm::mat4>& out);
/// Axle rotation (radians) after rolling `distance` metres on wheels of radius `radius`.
inline float wheelAngleForDistance(float distance, float radius) { return distance / radius; }

// ---- By name (scene files) ----------------------------------------------------------------

using MeshParams = std::map<std::string, float, std::less<>>;
/// Builds a mesh by kind name: "road", "junction_cross", "junction_t", "junction_corner",
/// "pavement", "building", "tree", "hotel", "barrier", "ramp", "parking_bay", "arrow",
/// "route_arrows" (one guide arrow, drawn at each child of its object: see WorldSceneBuilder),
/// "person", "car", "bus", "box". Parameters by name (missing ones take defaults): length, width,
/// depth, height, floors, color, seed, style, number, skin, shirt. Unknown names fail with a reason.
Status byName(std::string_view kind, const MeshParams& params, MeshData& out, VehicleRig* rig);
/// What byName would answer for `kind` and `params`, without building the geometry.
Status checkByName(std::string_view kind, const MeshParams& params);
/// The known kind names, for error messages and editors.
const std::vector<std::string>& kindNames();

}  // namespace engine::render::procedural
