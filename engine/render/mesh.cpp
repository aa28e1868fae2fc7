/*
 * Builds and merges indexed triangle meshes on the CPU. The MeshBuilder shapes break down into
 * quads and triangles that all pass through face(), which applies the current transform, computes
 * one flat normal and appends vertices and indices to the mesh under construction. Corner order
 * therefore decides which way each surface faces. The transform and part index are builder state,
 * so they must be set before the shapes they are meant for. MeshData::append joins finished meshes
 * by transforming vertices and shifting indices.
 */
#include "engine/render/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace engine::render {

Aabb Aabb::transformed(const glm::mat4& m) const {
    Aabb r;
    // An empty box has min above max; transforming its corners would turn it into a huge real box.
    if (empty()) return r;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 takes max.x, min.y and max.z.
        glm::vec3 p{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        r.add(glm::vec3(m * glm::vec4(p, 1)));
    }
    return r;
}

Aabb MeshData::bounds() const {
    Aabb b;
    for (const auto& v : vertices) b.add(v.pos);
    return b;
}

void MeshData::append(const MeshData& other, const glm::mat4& m, int forcePart) {
    // Read before any vertex is added: the appended indices count from here, so index 2 becomes
    // 102 after 100 existing vertices.
    const auto base = static_cast<std::uint32_t>(vertices.size());
    const glm::mat3 nm = glm::mat3(m);
    // Grow geometrically: reserving the exact size on every append makes merging N meshes O(N^2).
    if (vertices.capacity() < vertices.size() + other.vertices.size())
        vertices.reserve(std::max(vertices.size() + other.vertices.size(), 2 * vertices.capacity()));
    for (Vertex v : other.vertices) {
        v.pos = glm::vec3(m * glm::vec4(v.pos, 1));
        glm::vec3 n = nm * v.normal;
        float len = glm::length(n);
        // A zero normal can't be normalised, so it becomes straight up instead of NaN.
        v.normal = len > 0 ? n / len : glm::vec3(0, 1, 0);
        // A negative forcePart leaves each vertex its own part.
        if (forcePart >= 0) v.part = float(forcePart);
        vertices.push_back(v);
    }
    if (indices.capacity() < indices.size() + other.indices.size())
        indices.reserve(std::max(indices.size() + other.indices.size(), 2 * indices.capacity()));
    for (auto i : other.indices) indices.push_back(base + i);
    maxPart = forcePart >= 0 ? std::max(maxPart, forcePart) : std::max(maxPart, other.maxPart);
}

// `p` holds 3 to 8 corners of a flat, convex polygon, the limit being the size of `w`. The normal
// comes from the first three corners after the transform, so it fits the final shape even under
// uneven scaling. Vertices aren't shared between faces, which keeps the shading flat.
void MeshBuilder::face(const glm::vec3* p, int n, Rgba color) {
    glm::vec3 w[8];
    for (int i = 0; i < n; ++i) w[i] = glm::vec3(xf_ * glm::vec4(p[i], 1));
    glm::vec3 nrm = glm::cross(w[1] - w[0], w[2] - w[0]);
    float len = glm::length(nrm);
    // Returns before anything is appended, so a face whose first three corners lie on a line
    // leaves no stray vertices.
    if (len < 1e-12f) return;  // degenerate
    nrm /= len;
    const auto base = static_cast<std::uint32_t>(m_.vertices.size());
    for (int i = 0; i < n; ++i) m_.vertices.push_back({w[i], float(part_), nrm, color.packed()});
    // A fan around the first corner: four corners give triangles 0-1-2 and 0-2-3.
    for (int i = 1; i + 1 < n; ++i) {
        m_.indices.push_back(base);
        m_.indices.push_back(base + i);
        m_.indices.push_back(base + i + 1);
    }
    m_.maxPart = std::max(m_.maxPart, part_);
}

void MeshBuilder::quad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d,
                       Rgba color) {
    glm::vec3 p[4] = {a, b, c, d};
    face(p, 4, color);
}

void MeshBuilder::triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, Rgba color) {
    glm::vec3 p[3] = {a, b, c};
    face(p, 3, color);
}

void MeshBuilder::box(const glm::vec3& c, const glm::vec3& s, Rgba color) { box2(c, s, color, color); }

void MeshBuilder::box2(const glm::vec3& c, const glm::vec3& s, Rgba sides, Rgba top) {
    const glm::vec3 h = s * 0.5f;
    const float x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z,
                z1 = c.z + h.z;
    quad({x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, top);                // +Y
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, sides.shade(0.7f));  // -Y
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, sides);              // +Z
    quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, sides);              // -Z
    quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, sides);              // +X
    quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, sides);              // -X
}

void MeshBuilder::groundRect(float x, float z, float y, float w, float d, float yaw, Rgba color) {
    const float cs = std::cos(yaw), sn = std::sin(yaw);
    // Turns local offsets about +Y: at a yaw of 90 degrees, local +Z points along world +X.
    auto at = [&](float lx, float lz) { return glm::vec3(x + lx * cs + lz * sn, y, z - lx * sn + lz * cs); };
    const float hw = w * 0.5f, hd = d * 0.5f;
    quad(at(-hw, -hd), at(-hw, hd), at(hw, hd), at(hw, -hd), color);
}

// Each segment adds a side quad and one triangle for each cap. The caps list p0 and p1 in opposite
// orders so that both face outwards.
void MeshBuilder::cylinderX(const glm::vec3& c, float r, float width, int seg, Rgba side, Rgba cap) {
    const float hx = width * 0.5f;
    for (int i = 0; i < seg; ++i) {
        float a0 = 6.2831853f * i / seg, a1 = 6.2831853f * (i + 1) / seg;
        glm::vec3 p0{0, std::cos(a0) * r, std::sin(a0) * r}, p1{0, std::cos(a1) * r, std::sin(a1) * r};
        glm::vec3 L{c.x - hx, c.y, c.z}, R{c.x + hx, c.y, c.z};
        quad(L + p0, L + p1, R + p1, R + p0, side);
        triangle(R, R + p0, R + p1, cap);
        triangle(L, L + p1, L + p0, cap);
    }
}

// Only the side and the top are built; the underside stays open.
void MeshBuilder::cylinderY(const glm::vec3& b, float r, float h, int seg, Rgba color) {
    for (int i = 0; i < seg; ++i) {
        float a0 = 6.2831853f * i / seg, a1 = 6.2831853f * (i + 1) / seg;
        glm::vec3 p0{std::cos(a0) * r, 0, std::sin(a0) * r}, p1{std::cos(a1) * r, 0, std::sin(a1) * r};
        glm::vec3 up{0, h, 0};
        quad(b + p1, b + p0, b + p0 + up, b + p1 + up, color);
        triangle(b + up, b + p1 + up, b + p0 + up, color);
    }
}

void MeshBuilder::coneY(const glm::vec3& b, float r, float h, int seg, Rgba color) {
    glm::vec3 tip = b + glm::vec3(0, h, 0);
    for (int i = 0; i < seg; ++i) {
        float a0 = 6.2831853f * i / seg, a1 = 6.2831853f * (i + 1) / seg;
        glm::vec3 p0 = b + glm::vec3(std::cos(a0) * r, 0, std::sin(a0) * r);
        glm::vec3 p1 = b + glm::vec3(std::cos(a1) * r, 0, std::sin(a1) * r);
        triangle(p1, p0, tip, color);
        // The base disc winds the other way from the sides so that it faces down.
        triangle(b, p0, p1, color.shade(0.6f));
    }
}

// The low edge is at z0 and the full height at z1, so the front needs no wall of its own.
void MeshBuilder::wedge(const glm::vec3& c, const glm::vec3& s, Rgba color) {
    const glm::vec3 h = s * 0.5f;
    const float x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z,
                z1 = c.z + h.z;
    quad({x0, y0, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z0}, color);              // slope
    quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, color.shade(0.8f));  // back wall
    triangle({x1, y0, z0}, {x1, y1, z1}, {x1, y0, z1}, color.shade(0.85f));
    triangle({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, color.shade(0.85f));
    quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, color.shade(0.6f));
}

void MeshBuilder::ball(const glm::vec3& c, const glm::vec3& rad, Rgba color) {
    // Octahedron with each face split into four, pushed out to the ellipsoid: 32 flat faces.
    const glm::vec3 v[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int f[8][3] = {{2, 4, 0}, {2, 0, 5}, {2, 5, 1}, {2, 1, 4},
                         {3, 0, 4}, {3, 5, 0}, {3, 1, 5}, {3, 4, 1}};
    // normalize puts the point on the unit sphere, then `rad` stretches it for each axis: the
    // midpoint (0.5, 0.5, 0) becomes (0.707, 0.707, 0) before scaling.
    auto out = [&](glm::vec3 p) { return c + glm::normalize(p) * rad; };
    for (auto& t : f) {
        glm::vec3 a = v[t[0]], b = v[t[1]], d = v[t[2]];
        glm::vec3 ab = (a + b) * 0.5f, bd = (b + d) * 0.5f, da = (d + a) * 0.5f;
        // Each row of `f` starts with the top or bottom pole, so a.y alone tells the upper half
        // from the darker lower one.
        Rgba col = a.y > 0 ? color : color.shade(0.85f);
        triangle(out(a), out(ab), out(da), col);
        triangle(out(ab), out(b), out(bd), col);
        triangle(out(da), out(bd), out(d), col);
        // The middle triangle joins the three edge midpoints. Neighbouring faces compute the same
        // midpoint for a shared edge, so no cracks open.
        triangle(out(ab), out(bd), out(da), col);
    }
}

}  // namespace engine::render
