#include "engine/render/procedural_meshes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace engine::render;
namespace pm = engine::render::procedural;

namespace {
// Every triangle's stored normal agrees with its winding, so back-face culling keeps the faces
// a person sees from outside.
void expectConsistentWinding(const MeshData& m, const char* what) {
    ASSERT_EQ(m.indices.size() % 3, 0u) << what;
    for (std::size_t i = 0; i < m.indices.size(); i += 3) {
        const Vertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                     &c = m.vertices[m.indices[i + 2]];
        glm::vec3 n = glm::cross(b.pos - a.pos, c.pos - a.pos);
        if (glm::length(n) < 1e-9f) continue;
        ASSERT_GT(glm::dot(glm::normalize(n), a.normal), 0.99f) << what << " triangle " << i / 3;
    }
}
}  // namespace

TEST(ProceduralMeshes, EveryKindBuildsWellFormedGeometryOnTheGround) {
    for (const std::string& kind : pm::kindNames()) {
        MeshData m;
        auto built = pm::byName(kind, {}, m, nullptr);
        ASSERT_TRUE(built) << kind << ": " << built.error();
        auto checked = pm::checkByName(kind, {});  // what scene validation asks
        EXPECT_TRUE(checked) << kind << ": " << checked.error();
        EXPECT_GT(m.triangles(), 0u) << kind;
        for (auto i : m.indices) ASSERT_LT(i, m.vertices.size()) << kind;
        expectConsistentWinding(m, kind.c_str());
        const Aabb b = m.bounds();
        EXPECT_NEAR(b.min.y, kind == "road" || kind.rfind("junction", 0) == 0 ? -0.1f : 0.f, 0.02f) << kind;
    }
}

TEST(ProceduralMeshes, BadParametersAreRefusedWithAReason) {
    struct Case {
        const char* kind;
        pm::MeshParams params;
        const char* needle;
    } cases[] = {
        {"skyscraper", {}, "unknown mesh kind 'skyscraper'"},
        {"bus", {{"number", 17}}, "number must be 1..16"},
        {"bus", {{"number", 0}}, "number must be 1..16"},
        {"road", {{"length", -3}}, "length must be"},
        {"building", {{"width", NAN}}, "width must be"},
        {"ramp", {{"height", 5000}}, "height must be"},
    };
    for (const auto& c : cases) {
        MeshData m;
        auto built = pm::byName(c.kind, c.params, m, nullptr);
        EXPECT_FALSE(built) << c.kind;
        EXPECT_NE(built.error().find(c.needle), std::string::npos) << c.kind << ": " << built.error();
        // The check a scene load makes, without building, refuses with the same reason.
        auto checked = pm::checkByName(c.kind, c.params);
        EXPECT_FALSE(checked) << c.kind;
        EXPECT_EQ(checked.error(), built.error()) << c.kind;
    }
}

TEST(ProceduralMeshes, BuildingHeightFollowsFloors) {
    for (int floors : {1, 4, 12}) {
        const Aabb b = pm::building(floors, 12, 10, 2, 5).bounds();
        EXPECT_GE(b.max.y, floors * 3.f) << floors;
        EXPECT_LT(b.max.y, floors * 3.f + 2.5f) << floors;  // parapet and roof unit only
    }
}

TEST(ProceduralMeshes, SixteenBusesAreDistinctAndRigged) {
    std::set<std::tuple<float, float, std::uint32_t, std::uint32_t, int, bool, int>> seen;
    for (int n = 1; n <= pm::kBusCount; ++n) {
        const pm::BusSpec& s = pm::busSpec(n);
        seen.insert(
            {s.length, s.height, s.body.packed(), s.stripe.packed(), int(s.windows), s.doubleDeck, s.axles});
        pm::VehicleRig rig;
        MeshData m = pm::bus(n, &rig);
        EXPECT_EQ(int(rig.wheelCenters.size()), s.axles * 2) << n;
        EXPECT_EQ(m.maxPart, s.axles * 2) << n;  // one rigid part per wheel
        const Aabb b = m.bounds();
        EXPECT_NEAR(b.size().z, s.length, 0.3f) << n;
        EXPECT_NEAR(b.max.y, s.height + 0.3f, 0.05f) << n;  // roof unit on top
    }
    EXPECT_EQ(seen.size(), std::size_t(pm::kBusCount));
}

TEST(ProceduralMeshes, WheelPoseSpinsAboutTheAxleAndSteersFrontWheelsOnly) {
    pm::VehicleRig rig;
    pm::trafficCar(0, 1, &rig);
    std::vector<glm::mat4> parts;
    const float angle = pm::wheelAngleForDistance(1.f, rig.wheelRadius);
    pm::vehiclePose(rig, angle, 0.3f, parts);
    ASSERT_EQ(parts.size(), rig.wheelCenters.size() + 1);
    EXPECT_EQ(parts[0], glm::mat4(1));
    for (std::size_t i = 0; i < rig.wheelCenters.size(); ++i) {
        const glm::vec3 c = rig.wheelCenters[i];
        // The axle centre stays put; a point on the tyre moves by the rolled arc.
        EXPECT_LT(glm::length(glm::vec3(parts[i + 1] * glm::vec4(c, 1)) - c), 1e-4f);
        glm::vec3 top = c + glm::vec3(0, rig.wheelRadius, 0);
        glm::vec3 moved = glm::vec3(parts[i + 1] * glm::vec4(top, 1));
        EXPECT_NEAR(glm::length(moved - c), rig.wheelRadius, 1e-4f);
        // Steering yaws the axle: the wheel's X axis leaves the car's X axis on front wheels only.
        glm::vec3 axle = glm::vec3(parts[i + 1] * glm::vec4(1, 0, 0, 0));
        EXPECT_NEAR(axle.z, rig.steers[i] ? -std::sin(0.3f) : 0.f, 1e-4f);
    }
}

TEST(ProceduralMeshes, PosesMoveLimbsAndLoop) {
    glm::mat4 a[pm::kPersonParts], b[pm::kPersonParts], c[pm::kPersonParts];
    pm::personPose(pm::PersonPose::Walk, 0.25f, a);
    pm::personPose(pm::PersonPose::Walk, 1.25f, b);  // one stride later
    pm::personPose(pm::PersonPose::Walk, 0.75f, c);  // half a stride later
    const glm::vec4 foot{0.1f, 0.05f, 0.f, 1.f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((a[pm::kLegL] * foot)[i], (b[pm::kLegL] * foot)[i], 1e-4f);
    // Legs swing opposite ways half a stride apart.
    EXPECT_GT((a[pm::kLegL] * foot).z, 0.2f);
    EXPECT_LT((c[pm::kLegL] * foot).z, -0.2f);
    // Dancing lifts the hands over the head; idling keeps them low.
    const glm::vec4 hand{0.29f, 0.8f, 0.f, 1.f};
    pm::personPose(pm::PersonPose::Dance, 0.1f, a);
    pm::personPose(pm::PersonPose::Idle, 0.1f, b);
    EXPECT_GT((a[pm::kArmL] * hand).y, 1.6f);
    EXPECT_LT((b[pm::kArmL] * hand).y, 0.9f);
}

TEST(ProceduralMeshes, GuideArrowChevronsScrollForwardAndRepeat) {
    MeshData m;
    auto built = pm::byName("arrow", {{"length", 3}}, m, nullptr);
    ASSERT_TRUE(built) << built.error();
    const pm::ChevronStrip s = pm::chevronStrip(3.f);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(m.maxPart, s.count);  // one part a chevron
    EXPECT_EQ(pm::chevronStrip(100.f).count, kMaxParts - 1);
    // Where chevron i's centre (rest: -1, 0, 1 m) is drawn at an offset.
    auto centres = [&](float offset) {
        std::vector<glm::mat4> parts;
        pm::chevronPose(s, {offset, 0.3f}, parts);  // the row does not repeat across: y is ignored
        EXPECT_EQ(parts.size(), std::size_t(s.count) + 1);
        std::vector<float> z;
        for (int i = 0; i < s.count; ++i) z.push_back((parts[i + 1] * glm::vec4(0, 0, -1.f + float(i), 1)).z);
        return z;
    };
    struct Case {
        float offset;
        std::vector<float> want;
    } cases[] = {
        {0.f, {-1, 0, 1}},
        {-0.1f, {-0.7f, 0.3f, 1.3f}},  // a negative offset moves the picture towards +Z
        {0.1f, {-1.3f, -0.3f, 0.7f}},
        {-0.25f, {-0.25f, 0.75f, -1.25f}},  // the front chevron re-entered at the back
        {-1.f / 3, {0, 1, -1}},             // one spacing on: the same picture
        {-1000.1f, {-0.7f, 0.3f, 1.3f}},    // long runs keep their precision
    };
    for (const auto& c : cases) {
        auto z = centres(c.offset);
        for (int i = 0; i < s.count; ++i) EXPECT_NEAR(z[i], c.want[i], 2e-3f) << c.offset << " chevron " << i;
    }
    // Near the ends a chevron shrinks to nothing rather than hanging over the strip's end.
    std::vector<glm::mat4> parts;
    pm::chevronPose(s, {-0.45f, 0}, parts);  // chevron 1 (rest centre 0) now 0.15 m from the +Z end
    const glm::vec4 tip = parts[2] * glm::vec4(0, 0, 0.375f, 1),
                    corner = parts[2] * glm::vec4(0.9f, 0, -0.375f, 1);
    EXPECT_NEAR(tip.z, 1.4625f, 2e-3f);   // inside the 1.5 m half-length
    EXPECT_NEAR(corner.x, 0.27f, 2e-3f);  // at 30 % of its size
}
