#include "engine/render/frame_plan.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <unordered_map>

#include "engine/core/parallel.hpp"

namespace engine::render {

// `eye` and `target` must differ, since a zero vector has no direction to normalise. `fov` is in
// degrees; projection() converts it.
CameraDesc CameraDesc::lookAt(const glm::vec3& eye, const glm::vec3& target, float fov) {
    CameraDesc c;
    c.position = eye;
    c.forward = glm::normalize(target - eye);
    c.fovY = fov;
    return c;
}

glm::mat4 CameraDesc::view() const { return glm::lookAt(position, position + forward, up); }

glm::mat4 CameraDesc::projection(float aspect) const {
    // The clamp keeps the half-angle's tangent finite and above zero; the floor on the aspect
    // below avoids a division by zero for a window of no width.
    const float fov = std::clamp(fovY, 1.f, 179.f);
    return glm::perspective(glm::radians(fov), std::max(aspect, 1e-3f), nearZ, farZ);
}

Frustum Frustum::fromViewProj(const glm::mat4& m) {
    Frustum f;
    // glm indexes as m[column][row], so these gather the rows of the matrix.
    const glm::vec4 r0{m[0][0], m[1][0], m[2][0], m[3][0]}, r1{m[0][1], m[1][1], m[2][1], m[3][1]},
        r2{m[0][2], m[1][2], m[2][2], m[3][2]}, r3{m[0][3], m[1][3], m[2][3], m[3][3]};
    // A point is inside when -w <= x, y, z <= w in clip space. For example, x >= -w becomes dot(r3
    // + r0, p) >= 0. The planes point inwards and are not normalised: only the sign of the result
    // counts, so don't read it as a distance.
    f.planes[0] = r3 + r0;
    f.planes[1] = r3 - r0;
    f.planes[2] = r3 + r1;
    f.planes[3] = r3 - r1;
    f.planes[4] = r3 + r2;
    f.planes[5] = r3 - r2;
    return f;
}

bool Frustum::intersects(const Aabb& b) const {
    // Something without bounds can't be judged, so it counts as visible rather than vanishing.
    if (b.empty()) return true;
    for (const auto& p : planes) {
        // The box corner furthest along the plane normal; if even it is behind, the box is out.
        glm::vec3 v{p.x >= 0 ? b.max.x : b.min.x, p.y >= 0 ? b.max.y : b.min.y, p.z >= 0 ? b.max.z : b.min.z};
        if (p.x * v.x + p.y * v.y + p.z * v.z + p.w < 0) return false;
    }
    // A box can pass every plane and still lie outside near a frustum corner; that costs a
    // needless draw but never drops a visible one.
    return true;
}

std::vector<StaticBatch> buildStaticBatches(const std::vector<StaticInstance>& instances, float cellSize) {
    cellSize = std::max(cellSize, 1.f);
    struct Key {
        MaterialId m;
        int cx, cz;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return (std::size_t(k.m) * 73856093u) ^ (std::size_t(k.cx + 100000) * 19349663u) ^
                   (std::size_t(k.cz + 100000) * 83492791u);
        }
    };
    // Which batch each instance joins, in scene order; then each batch is merged on its own, and
    // the batches on several threads (a city is a few hundred thousand vertices to transform).
    std::unordered_map<Key, std::size_t, KeyHash> index;
    std::vector<StaticBatch> out;
    std::vector<std::vector<const StaticInstance*>> members;
    for (const auto& inst : instances) {
        if (!inst.mesh || inst.mesh->vertices.empty()) continue;
        const glm::vec3 origin = glm::vec3(inst.model[3]);
        // The cell comes from the instance's origin alone, so a mesh that crosses a border stays
        // whole in one batch. floor keeps cells even around zero: with 64 m cells, x = -10 falls
        // in cell -1, while a plain cast would put it in cell 0 together with x = 10.
        Key k{inst.material, int(std::floor(origin.x / cellSize)), int(std::floor(origin.z / cellSize))};
        // out.size() is the slot the new batch will take, so `out` and `members` must grow
        // together right below.
        auto [it, added] = index.try_emplace(k, out.size());
        if (added) {
            out.push_back({inst.material, {}, {}});
            members.emplace_back();
        }
        members[it->second].push_back(&inst);
    }
    // Safe to run in parallel because each call writes only its own out[batch], and neither vector
    // changes size any more.
    auto merge = [&](std::size_t batch) {
        StaticBatch& b = out[batch];
        std::size_t vertices = 0, indices = 0;
        for (const StaticInstance* inst : members[batch])
            vertices += inst->mesh->vertices.size(), indices += inst->mesh->indices.size();
        b.mesh.vertices.reserve(vertices);
        b.mesh.indices.reserve(indices);
        for (const StaticInstance* inst : members[batch]) {
            const std::size_t first = b.mesh.vertices.size();
            // Part 0 is forced, so merged vertices carry no moving parts.
            b.mesh.append(*inst->mesh, inst->model, 0);
            if (inst->tint != glm::vec4(1)) {
                for (std::size_t i = first; i < b.mesh.vertices.size(); ++i) {
                    std::uint32_t c = b.mesh.vertices[i].color;
                    glm::vec4 v{float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255),
                                float(c >> 24)};
                    // Tints above 1 brighten up to the limit: 200 * 1.5 = 300 is held at 255.
                    // Without the clamp the cast to a byte would be out of range.
                    v = glm::clamp(v * inst->tint, glm::vec4(0), glm::vec4(255));
                    b.mesh.vertices[i].color =
                        Rgba{std::uint8_t(v.x), std::uint8_t(v.y), std::uint8_t(v.z), std::uint8_t(v.w)}
                            .packed();
                }
            }
            for (std::size_t i = first; i < b.mesh.vertices.size(); ++i) b.bounds.add(b.mesh.vertices[i].pos);
        }
    };
    parallelFor(out.size(), 4, merge);
    // Stable, so batches of one material stay in scene order and the result doesn't depend on how
    // the threads ran.
    std::stable_sort(out.begin(), out.end(),
                     [](const StaticBatch& a, const StaticBatch& b) { return a.material < b.material; });
    return out;
}

namespace {
// `ax` and `ay` are half extents from the centre `c`. uv1.y goes to the -ay edge because image
// rows count downwards. Two triangles share the diagonal a-cc, giving six vertices without an
// index buffer.
void pushQuad(std::vector<SpriteVertex>& v, const glm::vec3& c, const glm::vec3& ax, const glm::vec3& ay,
              UvRect uv, std::uint32_t color) {
    const SpriteVertex a{c - ax - ay, {uv.uv0.x, uv.uv1.y}, color},
        b{c + ax - ay, {uv.uv1.x, uv.uv1.y}, color}, cc{c + ax + ay, {uv.uv1.x, uv.uv0.y}, color},
        d{c - ax + ay, {uv.uv0.x, uv.uv0.y}, color};
    v.insert(v.end(), {a, b, cc, a, cc, d});
}
}  // namespace

std::uint32_t packColor(const glm::vec4& c) {
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, which
    // truncates to 255.
    glm::vec4 v = glm::clamp(c, glm::vec4(0), glm::vec4(1)) * 255.f + 0.5f;
    return Rgba{std::uint8_t(v.x), std::uint8_t(v.y), std::uint8_t(v.z), std::uint8_t(v.w)}.packed();
}

namespace {
// A fixed pseudo-random number in [0, 1) for `k` (a hash, so particles need no state).
float unit(std::uint32_t k) {
    k ^= k >> 16;
    k *= 0x7feb352du;
    k ^= k >> 15;
    k *= 0x846ca68bu;
    k ^= k >> 16;
    return float(k & 0xffffff) / float(0x1000000);
}

// Spray off the back wheels on a wet road: soft puffs thrown up and back that the vehicle leaves
// behind, growing and fading over half a second. Each puff loops through its life on its own
// phase, so the trail needs no state from frame to frame; how many puffs, how far they are flung
// and how dense they look all grow with the speed (nothing below 2 m/s, all of it from about
// 36 km/h). Drawn with the blob shadows (alpha blended): mist, not light, at night too.
constexpr int kSprayPuffs = 14;  // puffs off a wheel at full speed

void pushSpray(const Environment& env, std::span<const SprayEmitter> sprays, const Frustum& fr,
               const glm::vec3& eye, const glm::vec3& right, const glm::vec3& up, UvRect uv,
               std::vector<SpriteVertex>& out) {
    constexpr int kPuffs = kSprayPuffs;
    constexpr float kLife = 0.6f;        // s
    constexpr float kFarSq = 120 * 120;  // m²: beyond this a trail is a few pixels
    const float wet = std::clamp(env.wetness, 0.f, 1.f);
    for (std::uint32_t j = 0; j < sprays.size(); ++j) {
        const SprayEmitter& e = sprays[j];
        const float strength = std::clamp((e.speed - 2.f) / 8.f, 0.f, 1.f) * wet;
        const int n = int(std::ceil(kPuffs * strength));
        if (n == 0) continue;
        const glm::vec3 d = e.position - eye;
        if (glm::dot(d, d) > kFarSq) continue;
        Aabb b;  // the whole trail: up to a few metres behind the wheel
        b.add(e.position - glm::vec3(5.f));
        b.add(e.position + glm::vec3(5.f));
        if (!fr.intersects(b)) continue;
        const glm::vec3 side{e.forward.z, 0, -e.forward.x};
        for (int k = 0; k < n; ++k) {
            const std::uint32_t key = j * 97u + std::uint32_t(k) * 5u;
            const float phase = std::fmod(env.time / kLife + unit(key), 1.f);
            const float age = phase * kLife;
            // Flung up and back off the tyre, the drops fall again while the fine mist drifts up.
            const float back = e.speed * (0.5f + 0.3f * unit(key + 1)) * age;
            const float across = (unit(key + 2) - 0.5f) * 2.f * age;
            const float fling = std::max(0.f, (1.5f + 2.f * unit(key + 3)) * age - 4.9f * age * age);
            const float rise = fling + 0.9f * age;
            const glm::vec3 at = e.position - e.forward * back + side * across + glm::vec3(0, rise, 0);
            const float half = (0.2f + 0.9f * phase) * (0.6f + 0.4f * strength);
            const float alpha = 0.6f * (1.f - phase) * (0.5f + 0.5f * strength);
            const std::uint32_t color = packColor({0.84f, 0.86f, 0.9f, alpha});
            if (out.size() + 6 > out.capacity()) return;  // the frame's room is spent
            pushQuad(out, at, right * half, up * half, uv, color);
        }
    }
}

// Falling rain: thin soft streaks in a box round the camera. Every drop has a fixed place on a
// 32 m grid of the world (wrapped round the camera, so the rain does not swim as the view turns)
// and falls through 16 m and back to the top.
void pushRain(const Environment& env, const glm::vec3& eye, const glm::vec3& right, UvRect uv,
              std::vector<SpriteVertex>& out) {
    constexpr float kBox = 32.f, kHeight = 16.f, kFall = 11.f;  // m, m, m/s
    const int drops = int(std::lround(450.f * std::clamp(env.rain, 0.f, 1.f)));
    const std::uint32_t color = Rgba{110, 120, 140, 255}.packed();
    const glm::vec3 thin = right * 0.015f, streak{0, 0.38f, 0};
    for (int i = 0; i < drops; ++i) {
        const std::uint32_t k = std::uint32_t(i) * 3u;
        const float gx = unit(k) * kBox, gz = unit(k + 1) * kBox;
        const float x = eye.x + std::fmod(gx - std::fmod(eye.x, kBox) + 2 * kBox, kBox) - kBox * 0.5f;
        const float z = eye.z + std::fmod(gz - std::fmod(eye.z, kBox) + 2 * kBox, kBox) - kBox * 0.5f;
        const float fall = unit(k + 2) * kHeight + env.time * kFall;
        const float y = eye.y + kHeight * 0.5f - std::fmod(fall, kHeight);
        pushQuad(out, {x, y, z}, thin, streak, uv, color);
    }
}
}  // namespace

void prepareFrame(const Scene3D& scene, std::span<const StaticInfo> statics, float aspect, UvRect blobUv,
                  UvRect glowUv, FramePlan& plan) {
    plan.view = scene.camera.view();
    plan.projection = scene.camera.projection(aspect);
    plan.viewProj = plan.projection * plan.view;
    plan.cameraPos = scene.camera.position;
    plan.staticDraws.clear();
    plan.dynamicDraws.clear();
    plan.shadowVertices.clear();
    plan.glowVertices.clear();
    plan.culled = 0;
    const Frustum fr = Frustum::fromViewProj(plan.viewProj);
    const float farSq = scene.camera.farZ * scene.camera.farZ;

    if (scene.drawStatic) {
        for (std::uint32_t i = 0; i < statics.size(); ++i) {
            if (fr.intersects(statics[i].bounds))
                plan.staticDraws.push_back(i);
            else
                ++plan.culled;
        }
        // Nearest first: what a near batch covers fails the depth test in the far ones before it
        // is shaded (the material is only a few uniforms, so its order buys little).
        const glm::vec3 eye = plan.cameraPos;
        auto distSq = [&](std::uint32_t i) {
            const Aabb& b = statics[i].bounds;
            const glm::vec3 d = eye - glm::clamp(eye, b.min, b.max);
            return glm::dot(d, d);
        };
        std::sort(plan.staticDraws.begin(), plan.staticDraws.end(), [&](std::uint32_t a, std::uint32_t b) {
            const float da = distSq(a), db = distSq(b);
            return da != db ? da < db : a < b;
        });
    }

    // Blob shadows fall away from the sun and fade as it sinks (a night lit by lamps keeps faint
    // contact shadows only).
    const Environment& env = scene.env;
    const float sunUp = std::max(-env.sunDirection.y, 0.15f);
    const glm::vec2 sunLean = glm::vec2(env.sunDirection.x, env.sunDirection.z) / sunUp;
    const float shadowStrength = std::clamp(env.sunIntensity / 0.85f, 0.3f, 1.f);
    const std::uint32_t shadowColor = Rgba{0, 0, 0, std::uint8_t(120 * shadowStrength)}.packed();
    // Room for every shadow and, on a wet road, the puffs of two back wheels an item, so a steady
    // frame never grows it (the puffs come and go with the vehicles' speeds; pushSpray stops at it).
    const std::size_t sprayRoom =
        env.wetness > 0 ? kSprayPuffs * std::max(2 * scene.items.size(), scene.sprays.size()) : 0;
    plan.shadowVertices.reserve(6 * (scene.items.size() + sprayRoom));
    for (std::uint32_t i = 0; i < scene.items.size(); ++i) {
        const DrawItem& it = scene.items[i];
        if (!it.active || it.mesh == 0) continue;
        if (!fr.intersects(it.worldBounds)) {
            ++plan.culled;
            continue;
        }
        plan.dynamicDraws.push_back(i);
        if (it.shadowRadius > 0) {
            glm::vec3 c = glm::vec3(it.model[3]);
            c.y = it.worldBounds.empty() ? c.y : it.worldBounds.min.y;
            c.y += 0.03f;  // above road markings
            const glm::vec3 d = c - plan.cameraPos;
            if (glm::dot(d, d) < farSq) {
                // Elongate along the item's own forward axis so long vehicles get long shadows.
                glm::vec3 fwd = glm::vec3(it.model[2]);
                fwd.y = 0;
                float len = glm::length(fwd);
                fwd = len > 1e-4f ? fwd / len : glm::vec3(0, 0, 1);
                const glm::vec3 side{fwd.z, 0, -fwd.x};
                float ext = it.shadowRadius;
                float along = ext;
                if (!it.worldBounds.empty()) {
                    glm::vec3 s = it.worldBounds.size();
                    along = std::max(ext, 0.6f * std::max(s.x, s.z));
                    // Half the item's height along the sun's lean, at most a couple of metres.
                    glm::vec2 lean = sunLean * (0.5f * s.y);
                    const float l = glm::length(lean);
                    if (l > 2.5f) lean *= 2.5f / l;
                    c.x += lean.x;
                    c.z += lean.y;
                }
                pushQuad(plan.shadowVertices, c, side * ext, fwd * along, blobUv, shadowColor);
            }
        }
    }
    std::sort(plan.dynamicDraws.begin(), plan.dynamicDraws.end(), [&](std::uint32_t a, std::uint32_t b) {
        const DrawItem &x = scene.items[a], &y = scene.items[b];
        return x.material != y.material ? x.material < y.material : x.mesh < y.mesh;
    });

    // Glows face the camera: the quad spans the view's right and up axes.
    const glm::vec3 right{plan.view[0][0], plan.view[1][0], plan.view[2][0]};
    const glm::vec3 up{plan.view[0][1], plan.view[1][1], plan.view[2][1]};
    for (const GlowItem& g : scene.glows) {
        if (!g.enabled || g.size <= 0) continue;
        Aabb b;
        b.add(g.position - glm::vec3(g.size));
        b.add(g.position + glm::vec3(g.size));
        if (!fr.intersects(b)) continue;
        const float h = g.size * 0.5f;
        pushQuad(plan.glowVertices, g.position, right * h, up * h, glowUv, packColor(g.color));
    }
    if (env.rain > 0) pushRain(env, plan.cameraPos, right, glowUv, plan.glowVertices);
    if (!scene.sprays.empty())
        pushSpray(env, scene.sprays, fr, plan.cameraPos, right, up, blobUv, plan.shadowVertices);
}

}  // namespace engine::render
