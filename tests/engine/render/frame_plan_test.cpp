/*
 * Checks the preparation of a frame on plain data, without a window or a GL context. Scenes are
 * filled by hand and passed to prepareFrame, whose plan is then checked for visible draws, culled
 * items and the quads of shadows and glows. Static merging is tested apart, by giving
 * buildStaticBatches a grid of instances and counting batches and triangles.
 */
#include "engine/render/frame_plan.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/procedural_meshes.hpp"

using namespace engine::render;

TEST(FramePlan, CullsWhatTheCameraCannotSeeAndSkipsInactiveItems) {
    Scene3D s;
    s.camera = CameraDesc::lookAt({0, 2, 0}, {0, 2, 10}, 60);
    auto item = [](glm::vec3 at, bool active) {
        DrawItem d;
        d.mesh = 1;
        d.model = glm::translate(glm::mat4(1), at);
        d.worldBounds = Aabb{at - glm::vec3(1), at + glm::vec3(1)};
        d.active = active;
        return d;
    };
    s.items = {item({0, 2, 10}, true), item({0, 2, -10}, true), item({0, 2, 20}, false),
               item({60, 2, 10}, true), item({0, 2, 2000}, true)};
    FramePlan plan;
    prepareFrame(s, {}, 16.f / 9.f, {}, {}, plan);
    ASSERT_EQ(plan.dynamicDraws.size(), 1u);
    // The plan holds indices into `s.items`, so 0 is the first item.
    EXPECT_EQ(plan.dynamicDraws[0], 0u);
    EXPECT_EQ(plan.culled,
              3u);  // behind, far to the side, beyond the far plane; the inactive one is not counted
}

TEST(FramePlan, StaticBatchesMergeByMaterialAndCell) {
    const MeshData tree = procedural::tree(6, 2);
    const MeshData road = procedural::roadStraight();
    std::vector<StaticInstance> inst;
    for (int x = 0; x < 10; ++x)
        for (int z = 0; z < 10; ++z) {
            // Positions run from 0 to 90 on both axes, five to a 50 m cell, so each cell takes 25
            // roads and 25 trees.
            glm::mat4 m = glm::translate(glm::mat4(1), {x * 10.f, 0, z * 10.f});
            inst.push_back({&road, m, 1, glm::vec4(1)});
            inst.push_back({&tree, m, 2, glm::vec4(1)});
        }
    const auto batches = buildStaticBatches(inst, 50.f);
    // 100 m square = 2x2 cells of 50 m, two materials.
    ASSERT_EQ(batches.size(), 8u);
    std::size_t tris = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        tris += batches[i].mesh.triangles();
        if (i) {
            EXPECT_LE(batches[i - 1].material, batches[i].material);
        }
        EXPECT_EQ(batches[i].mesh.maxPart, 0);
    }
    // Equal totals show that no instance was lost or merged twice at a cell border.
    EXPECT_EQ(tris, 100 * (tree.triangles() + road.triangles()));
}

TEST(FramePlan, BlobShadowsAndGlowsBecomeOneQuadEach) {
    Scene3D s;
    s.camera = CameraDesc::lookAt({0, 5, -10}, {0, 0, 0}, 60);
    DrawItem bus;
    bus.mesh = 1;
    bus.shadowRadius = 1.5f;
    bus.worldBounds = {{-1.25f, 0, -6}, {1.25f, 3, 6}};
    DrawItem car = bus;
    // A radius of zero asks for no shadow, so the six vertices expected below are the two
    // triangles of the bus alone.
    car.shadowRadius = 0;
    s.items = {bus, car};
    s.glows = {{{0, 3, 0}, glm::vec4(1), 1.f, true}, {{0, 3, 0}, glm::vec4(1), 1.f, false}};
    FramePlan plan;
    prepareFrame(s, {}, 1.f, {}, {}, plan);
    ASSERT_EQ(plan.shadowVertices.size(), 6u);
    EXPECT_NEAR(plan.shadowVertices[0].pos.y, 0.03f, 1e-5f);  // on the ground under the bus
    float maxZ = 0;
    for (auto& v : plan.shadowVertices) maxZ = std::max(maxZ, v.pos.z);
    // A round blob of radius 1.5 would end at z 1.5; passing 3 shows that the 12 m length of the
    // bounds counts too.
    EXPECT_GT(maxZ, 3.f);                     // stretched along the bus
    EXPECT_EQ(plan.glowVertices.size(), 6u);  // the disabled glow is not drawn
}
