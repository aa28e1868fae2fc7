#pragma once
// CPU-side meshes: the vertex layout every 3D draw uses and a builder for low-poly shapes.
// Units are metres; +Y is up, vehicles face +Z.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/render/palette.hpp"

namespace engine::render {

/// Part indices let one mesh hold rigid moving parts (wheels, limbs): the vertex shader applies
/// the draw's part matrix `part` before the model matrix. Part 0 is always the identity.
inline constexpr int kMaxParts = 16;

struct Vertex {
    glm::vec3 pos{0};
    float part = 0;  // rigid part index, 0..kMaxParts-1
    glm::vec3 normal{0, 1, 0};
    std::uint32_t color = 0xffffffffu;  // Rgba::packed()
};
static_assert(sizeof(Vertex) == 32);

/// Where a vertex of a scrolling row sits on its arrow (see MeshData::scroll).
struct ScrollVertex {
    glm::vec4 axis{
        0};  // xyz: the arrow's whole length along its direction (m); w: the chevron's rest place, 0..1
    glm::vec4 across{
        0};  // xyz: the vertex from its chevron's centre in the ground plane (m); w: chevrons an arrow
};
static_assert(sizeof(ScrollVertex) == 32);

struct Aabb {
    glm::vec3 min{1e30f};
    glm::vec3 max{-1e30f};
    bool empty() const { return min.x > max.x; }
    void add(const glm::vec3& p) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    void add(const Aabb& b) {
        if (!b.empty()) {
            add(b.min);
            add(b.max);
        }
    }
    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 size() const { return max - min; }
    /// The box that holds this one after transform `m`.
    Aabb transformed(const glm::mat4& m) const;
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    int maxPart = 0;
    /// A scrolling row (a route's guide arrows): one entry a vertex, or empty for a mesh that
    /// does not scroll. The vertex shader slides each vertex's chevron along its arrow by the
    /// draw's DrawItem::scroll and shrinks it towards the arrow's ends, as chevronPose does for
    /// one arrow, so a scrolling row is uploaded once. Merging (append) and bounds() ignore it.
    std::vector<ScrollVertex> scroll;

    Aabb bounds() const;
    std::size_t triangles() const { return indices.size() / 3; }
    /// Appends `other` transformed by `m` (normals by m's rotation), optionally forcing its part.
    void append(const MeshData& other, const glm::mat4& m = glm::mat4(1), int forcePart = -1);
};

/// Builds flat-shaded low-poly shapes. Every call appends to the mesh under construction with
/// the current part index and the builder's transform.
class MeshBuilder {
  public:
    MeshData& mesh() { return m_; }
    MeshData take() { return std::move(m_); }

    void setPart(int p) { part_ = p; }
    /// Transform applied to every shape added after the call.
    void setTransform(const glm::mat4& m) { xf_ = m; }
    const glm::mat4& transform() const { return xf_; }

    /// Axis-aligned box centred at `c` with full extents `size`.
    void box(const glm::vec3& c, const glm::vec3& size, Rgba color);
    /// Box with a separate colour for the top face (roofs, slabs with painted tops).
    void box2(const glm::vec3& c, const glm::vec3& size, Rgba sides, Rgba top);
    /// Flat quad; corners counter-clockwise seen from the side the normal faces.
    void quad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d, Rgba color);
    /// Horizontal rectangle at height y (ground markings), centred at (x, z), yaw in radians.
    void groundRect(float x, float z, float y, float w, float d, float yaw, Rgba color);
    void triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, Rgba color);
    /// Cylinder along local X (wheels), centre c.
    void cylinderX(const glm::vec3& c, float radius, float width, int segments, Rgba side, Rgba cap);
    /// Vertical cylinder standing on `base`.
    void cylinderY(const glm::vec3& base, float radius, float height, int segments, Rgba color);
    /// Cone standing on `base`.
    void coneY(const glm::vec3& base, float radius, float height, int segments, Rgba color);
    /// Wedge rising along +Z: full height at z = c.z + size.z/2, zero at the other end.
    void wedge(const glm::vec3& c, const glm::vec3& size, Rgba color);
    /// Low-poly ball (an octahedron split once), for tree crowns and heads.
    void ball(const glm::vec3& c, const glm::vec3& radii, Rgba color);

  private:
    void face(const glm::vec3* p, int n, Rgba color);
    MeshData m_;
    glm::mat4 xf_{1};
    int part_ = 0;
};

}  // namespace engine::render
