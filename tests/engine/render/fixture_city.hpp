#pragma once
// A city-sized fixture for benchmarks and screenshots: a grid of roads with junctions, pavements,
// buildings, trees, the hotel, parking bays, traffic, people and a bus. Deterministic.
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "engine/render/procedural_meshes.hpp"
#include "engine/render/scene.hpp"

namespace fixture {

namespace pm = engine::render::procedural;
using namespace engine::render;

struct CityKit {
    std::vector<MeshData> meshes;  // kept alive for static batching
    std::vector<StaticInstance> statics;
};

/// `blocks` x `blocks` city blocks of 40 m (a road every 4 tiles). Materials: 1 ground,
/// 2 buildings, 3 foliage.
inline CityKit buildCity(int blocks) {
    CityKit k;
    k.meshes.reserve(64);
    auto keep = [&](MeshData m) {
        k.meshes.push_back(std::move(m));
        return &k.meshes.back();
    };
    const MeshData* road = keep(pm::roadStraight());
    const MeshData* cross = keep(pm::roadJunction(pm::JunctionKind::Cross));
    const MeshData* pave = keep(pm::pavement(30.f, 30.f));
    const MeshData* bay = keep(pm::parkingBay());
    std::vector<const MeshData*> houses, trees;
    for (int i = 0; i < 12; ++i)
        houses.push_back(keep(pm::building(2 + (i * 7) % 14, 10 + (i % 3) * 2.f, 10, i, 11 + i)));
    for (int i = 0; i < 6; ++i) trees.push_back(keep(pm::tree(5.f + i * 0.6f, std::uint32_t(i))));
    const MeshData* hotel = keep(pm::hotel());
    auto at = [](float x, float z, float yaw = 0) {
        return glm::rotate(glm::translate(glm::mat4(1), {x, 0, z}), yaw, glm::vec3(0, 1, 0));
    };
    const float B = 40.f;  // block pitch: one road tile and three tiles of block
    const int n = blocks;
    for (int bx = 0; bx < n; ++bx)
        for (int bz = 0; bz < n; ++bz) {
            const float x0 = bx * B, z0 = bz * B;
            k.statics.push_back({cross, at(x0, z0), 1, glm::vec4(1)});
            for (int t = 1; t < 4; ++t) {
                k.statics.push_back({road, at(x0, z0 + t * 10.f), 1, glm::vec4(1)});
                k.statics.push_back({road, at(x0 + t * 10.f, z0, 1.5707963f), 1, glm::vec4(1)});
            }
            const float cx = x0 + 20.f, cz = z0 + 20.f;
            k.statics.push_back({pave, at(cx, cz), 1, glm::vec4(1)});
            if (bx == 1 && bz == 1) {
                k.statics.push_back({hotel, at(cx, cz + 4.f), 2, glm::vec4(1)});
                continue;
            }
            for (int q = 0; q < 4; ++q) {
                const float qx = cx + ((q & 1) ? 7.f : -7.f), qz = cz + ((q & 2) ? 7.f : -7.f);
                k.statics.push_back({houses[std::size_t(bx * 5 + bz * 3 + q) % houses.size()],
                                     at(qx, qz, 1.5707963f * float(q)), 2, glm::vec4(1)});
            }
            for (int t = 0; t < 6; ++t)
                k.statics.push_back({trees[std::size_t(t + bx + bz) % trees.size()],
                                     at(x0 + 7.f + t * 5.f, z0 + 6.5f), 3, glm::vec4(1)});
            if ((bx + bz) % 3 == 0) k.statics.push_back({bay, at(x0 + 2.5f, z0 + 25.f), 1, glm::vec4(1)});
        }
    return k;
}

}  // namespace fixture
