#pragma once
// What the renderer draws in one frame, as plain data: camera, light, meshes, glows. Built each
// frame by the world bridge (or by hand in tests); nothing here touches GL.
#include <cstdint>
#include <glm/glm.hpp>
#include <span>
#include <vector>

#include "engine/render/mesh.hpp"
#include "engine/render/palette.hpp"

namespace engine::render {

using MeshId = std::uint32_t;      // 0 = none
using MaterialId = std::uint32_t;  // 0 = the default material

/// A simple material: the vertex colour is multiplied by `color`; `specular` adds a sun highlight;
/// `emissive` (0..1) blends towards the unlit colour (lamps, screens).
struct Material {
    glm::vec4 color{1};
    float specular = 0.08f;
    float emissive = 0.f;
    bool operator==(const Material&) const = default;
};

struct CameraDesc {
    glm::vec3 position{0, 2, -10};
    glm::vec3 forward{0, 0, 1};  // unit; +Z is forward for vehicles and cameras alike
    glm::vec3 up{0, 1, 0};
    float fovY = 60.f;  // vertical field of view, degrees
    float nearZ = 0.3f, farZ = 1000.f;

    static CameraDesc lookAt(const glm::vec3& eye, const glm::vec3& target, float fovY = 60.f);
    glm::mat4 view() const;
    glm::mat4 projection(float aspect) const;
};

/// A cone of light in world space (SpotLight, gathered by the world bridge).
struct SpotDesc {
    glm::vec3 position{0};
    glm::vec3 direction{0, 0, 1};  // unit, the way the light shines
    glm::vec3 color{1};            // colour times intensity
    float range = 30.f;            // m
    float cosHalfAngle = 0.9f;     // cosine of half the cone's opening
};

struct Environment {
    static constexpr int kMaxSpots = 6;  // spots lighting one frame: the nearest to the camera
    glm::vec3 sunDirection = glm::normalize(glm::vec3(-0.4f, -1.f, -0.3f));  // the way light travels
    glm::vec4 sunColor = palette::sun.vec4();
    float sunIntensity = 0.85f;
    glm::vec4 ambientSky = palette::ambientSky.vec4();
    glm::vec4 ambientGround = palette::ambientGround.vec4();
    glm::vec4 fogColor = palette::fog.vec4();
    float fogStart = 60.f, fogEnd = 320.f;  // metres from the camera; linear in between
    glm::vec4 clearColor = palette::sky.vec4();
    float windowLights = 0.f;  // 0..1, lit windows' glow (RenderSettings)
    float wetness = 0.f;       // 0..1, wet road look
    float rain = 0.f;          // 0..1, falling rain density
    float time = 0.f;          // s, drives the rain's fall
    int spotCount = 0;
    SpotDesc spots[kMaxSpots];
};

/// One mesh to draw. Part matrices (wheels, limbs) live in Scene3D::parts[partsOffset ...].
struct DrawItem {
    MeshId mesh = 0;
    MaterialId material = 0;
    glm::mat4 model{1};
    glm::vec4 tint{1};
    std::uint32_t partsOffset = 0, partsCount = 0;
    Aabb worldBounds;          // for culling; empty = always drawn
    float shadowRadius = 0.f;  // > 0: a soft blob shadow of this radius (m) under the item
    float scroll = 0.f;        // a scrolling row's offset (MeshData::scroll), in arrow lengths, 0..1
    bool active = true;        // inactive items are skipped entirely
};

/// A lens-flare-like glow sprite, drawn additively facing the camera.
struct GlowItem {
    glm::vec3 position{0};
    glm::vec4 color = palette::glowBlue.vec4();
    float size = 1.5f;  // metres across
    bool enabled = true;
};

/// Where a wheel rolling on a wet road throws up spray: the bottom of the tyre's back, in world
/// space. Gathered only while the road is wet and the vehicle moves.
struct SprayEmitter {
    glm::vec3 position{0};
    glm::vec3 forward{0, 0, 1};  // unit, flat: the way the vehicle rolls
    float speed = 0;             // m/s along `forward`
};

struct Scene3D {
    CameraDesc camera;
    Environment env;
    std::vector<DrawItem> items;
    std::vector<glm::mat4> parts;
    std::vector<GlowItem> glows;
    std::vector<SprayEmitter> sprays;
    bool drawStatic = true;  // draw the renderer's static batches (the city) too
};

// ---- Static batching ------------------------------------------------------------------------

struct StaticInstance {
    const MeshData* mesh = nullptr;
    glm::mat4 model{1};
    MaterialId material = 0;
    glm::vec4 tint{1};  // baked into the vertex colours
};

/// Merged static geometry: one per material and grid cell.
struct StaticBatch {
    MaterialId material = 0;
    MeshData mesh;
    Aabb bounds;
};

/// A static batch's geometry by reference (see Renderer::setStaticBatches).
struct StaticBatchView {
    MaterialId material = 0;
    std::span<const Vertex> vertices;
    std::span<const std::uint32_t> indices;
    int maxPart = 0;
    Aabb bounds;
};

/// Merges instances by material within square ground cells `cellSize` metres wide, so a city
/// costs a few draw calls per visible cell while far cells can still be culled. Part indices are
/// flattened to 0 (static meshes do not animate).
std::vector<StaticBatch> buildStaticBatches(const std::vector<StaticInstance>& instances,
                                            float cellSize = 80.f);

}  // namespace engine::render
