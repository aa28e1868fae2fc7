#pragma once
// CPU preparation of a frame: camera matrices, frustum culling, draw ordering and the dynamic
// sprite geometry (blob shadows, glows). The renderer only replays a plan; benchmarks time it alone.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/scene.hpp"

namespace engine::render {

/// Vertex of every textured sprite: blob shadows, glows and the UI (z = 0 there).
struct SpriteVertex {
    glm::vec3 pos;
    glm::vec2 uv;
    std::uint32_t color;
};
static_assert(sizeof(SpriteVertex) == 24);

/// 0..1 colour to a packed vertex colour.
std::uint32_t packColor(const glm::vec4& c);

struct Frustum {
    glm::vec4 planes[6];
    static Frustum fromViewProj(const glm::mat4& vp);
    bool intersects(const Aabb& b) const;
};

/// Where a sprite sits in an atlas texture (uv of its corners).
struct UvRect {
    glm::vec2 uv0{0}, uv1{1};
};

struct FramePlan {
    glm::mat4 view{1}, projection{1}, viewProj{1};
    glm::vec3 cameraPos{0};
    std::vector<std::uint32_t> staticDraws;    // indices into the static batches, nearest first
    std::vector<std::uint32_t> dynamicDraws;   // indices into Scene3D::items, by material then mesh
    std::vector<SpriteVertex> shadowVertices;  // 6 a shadow, then 6 a puff of wet-road spray
    std::vector<SpriteVertex> glowVertices;    // 6 a glow
    std::uint32_t culled = 0;
};

struct StaticInfo {
    MaterialId material;
    Aabb bounds;
};

/// Fills `plan` (reusing its storage). `blobUv` / `glowUv` locate the shadow and glow sprites.
void prepareFrame(const Scene3D& scene, std::span<const StaticInfo> statics, float aspect, UvRect blobUv,
                  UvRect glowUv, FramePlan& plan);

}  // namespace engine::render
