#include "engine/render/world_render.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/type_ptr.hpp>
#include <unordered_set>

#include "engine/core/log.hpp"
#include "engine/core/parallel.hpp"
#include "engine/core/platform.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/window.hpp"

namespace engine::render {
namespace {
glm::vec4 toVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }
/// The player's text size, 1 without a platform.
float textScaleOf(World& w) { return w.services.platform ? w.services.platform->textScale : 1.f; }
}  // namespace

// ---- MeshLibrary ----------------------------------------------------------------------------

Status MeshLibrary::make(const MeshRenderer& mr, Entry& e) {
    if (auto built = procedural::byName(mr.mesh, mr.params(), e.data, &e.rig); !built) return built;
    e.bounds = e.data.bounds();
    e.person = mr.mesh == "person";
    if (mr.mesh == "arrow" || mr.mesh == "route_arrows") {
        e.chevrons = true;
        e.strip = procedural::chevronStrip(mr.length > 0 ? mr.length : procedural::kArrowLength, mr.width);
        // Scrolled chevrons reach the very ends of the strip.
        e.bounds.add(glm::vec3(0, 0, -e.strip.length * 0.5f));
        e.bounds.add(glm::vec3(0, 0, e.strip.length * 0.5f));
    }
    return {};
}

MeshLibrary::Entry* MeshLibrary::insert(const std::string& key, std::unique_ptr<Entry> e) {
    // Sent to the GPU when first drawn on its own (idOf): a mesh only static renderers use reaches
    // it merged into their batches, never alone.
    cpuIds_[e.get()] = ++lastCpuId_;
    return entries_.emplace(key, std::move(e)).first->second.get();
}

const MeshLibrary::Entry* MeshLibrary::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.get();
}

Result<const MeshLibrary::Entry*> MeshLibrary::get(const MeshRenderer& mr, const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return static_cast<const Entry*>(it->second.get());
    auto e = std::make_unique<Entry>();
    if (auto made = make(mr, *e); !made) return fail(made.error());
    return static_cast<const Entry*>(insert(key, std::move(e)));
}

void MeshLibrary::prebuild(const std::vector<const MeshRenderer*>& renderers) {
    std::vector<std::string> keys;
    keys.reserve(renderers.size());
    std::vector<std::pair<const MeshRenderer*, const std::string*>> withKeys;
    withKeys.reserve(renderers.size());
    for (const MeshRenderer* mr : renderers) keys.push_back(mr->meshKey());
    for (std::size_t i = 0; i < renderers.size(); ++i) withKeys.emplace_back(renderers[i], &keys[i]);
    prebuild(withKeys);
}

void MeshLibrary::prebuild(const std::vector<std::pair<const MeshRenderer*, const std::string*>>& renderers) {
    struct Job {
        std::string key;
        const MeshRenderer* renderer;
        std::unique_ptr<Entry> entry;
        bool ok = false;
    };
    std::vector<Job> jobs;
    std::unordered_set<std::string_view> queued;
    for (const auto& [mr, key] : renderers) {
        if (entries_.count(*key) || !queued.insert(*key).second) continue;
        jobs.push_back({*key, mr, std::make_unique<Entry>()});
    }
    if (jobs.empty()) return;
    // Geometry on up to eight threads (the calling one included); GPU uploads stay on this one.
    parallelFor(jobs.size(), 8, [&](std::size_t i) {
        jobs[i].ok =
            make(*jobs[i].renderer, *jobs[i].entry).ok();  // get() reports a failure, with the object's path
    });
    for (auto& j : jobs)
        if (j.ok) insert(j.key, std::move(j.entry));
}

MeshId MeshLibrary::idOf(const Entry& e) const {
    if (renderer_) {
        if (e.gpu == 0) e.gpu = renderer_->addMesh(e.data);
        return e.gpu;
    }
    auto it = cpuIds_.find(&e);
    return it == cpuIds_.end() ? 0 : it->second;
}

MeshLibrary::Entry& MeshLibrary::own(const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return *it->second;
    auto e = std::make_unique<Entry>();
    if (renderer_) e->gpu = renderer_->addMesh(e->data);
    cpuIds_[e.get()] = ++lastCpuId_;
    return *entries_.emplace(key, std::move(e)).first->second;
}

void MeshLibrary::update(Entry& e) {
    if (!renderer_) return;
    if (e.gpu == 0 || !renderer_->updateMesh(e.gpu, e.data)) e.gpu = renderer_->addMesh(e.data);
}

void MeshLibrary::release(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    if (renderer_ && it->second->gpu) renderer_->removeMesh(it->second->gpu);
    cpuIds_.erase(it->second.get());
    entries_.erase(it);
}

void MeshLibrary::attach(Renderer* r) {
    renderer_ = r;
    for (auto& [k, e] : entries_) e->gpu = 0;  // sent to this renderer when first drawn
}

MaterialId MaterialTable::get(const Material& m) {
    for (std::size_t i = 0; i < materials_.size(); ++i)
        if (materials_[i] == m) return MaterialId(i);
    materials_.push_back(m);
    return MaterialId(materials_.size() - 1);
}

// ---- Registration --------------------------------------------------------------------------

namespace {
// The builders attached to live worlds. A game has one; tests may have a few. Looked up only when
// a render component goes live or stops, never per frame.
std::vector<std::pair<const World*, WorldSceneBuilder*>>& attached() {
    static std::vector<std::pair<const World*, WorldSceneBuilder*>> v;
    return v;
}
}  // namespace

void RenderComponent::onEnable() {
    if (auto* b = WorldSceneBuilder::of(world())) b->add(*this);
}

void RenderComponent::onDisable() {
    if (scene_) scene_->remove(*this);
}

RenderComponent::~RenderComponent() {
    if (scene_) scene_->remove(*this, true);
}

WorldSceneBuilder* WorldSceneBuilder::of(const World& world) {
    for (auto& [w, b] : attached())
        if (w == &world) return b;
    return nullptr;
}

WorldSceneBuilder::~WorldSceneBuilder() {
    std::erase_if(attached(), [&](auto& p) { return p.second == this; });
    auto drop = [](RenderComponent* c) {
        c->scene_ = nullptr;
        c->list_ = 0xff;
    };
    for (auto& d : dynamic_) drop(d.renderer);
    for (auto& st : staticRenderers_) {
        if (st.renderer->transform().watcher() == this) st.renderer->transform().setWatcher(nullptr);
        drop(st.renderer);
    }
    for (auto* v : {&cameras_, &lights_, &settings_, &glows_, &spots_})
        for (auto* c : *v) drop(c);
    for (auto* c : unlisted_) drop(c);
}

void WorldSceneBuilder::attach(World& world) {
    if (world_ == &world) return;
    if (world_) return;  // one world per builder
    world_ = &world;
    std::erase_if(attached(), [&](auto& p) { return p.first == &world; });
    attached().emplace_back(&world, this);
    // Components that went live before the builder existed.
    world.visit([&](GameObject& go) {
        if (!go.activeInHierarchy()) return;
        for (auto& comp : go.components())
            if (auto* rc = dynamic_cast<RenderComponent*>(comp.get()); rc && rc->isActiveAndEnabled())
                add(*rc);
    });
}

void WorldSceneBuilder::prebuild(const std::vector<std::shared_ptr<GameObject>>& roots) {
    // The renderers that will be live once the roots activate: enabled, on active objects under
    // active parents.
    std::vector<const MeshRenderer*> live;
    std::vector<GameObject*> stack;
    for (auto& r : roots)
        if (r->activeSelf()) stack.push_back(r.get());
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        for (auto& comp : go->components())
            if (auto* mr = dynamic_cast<const MeshRenderer*>(comp.get());
                mr && mr->enabled() && !mr->isStatic)
                live.push_back(mr);
        for (auto& kid : go->children())
            if (kid->activeSelf()) stack.push_back(kid.get());
    }
    meshes_.prebuild(live);
}

void WorldSceneBuilder::add(RenderComponent& c) {
    if (c.scene_) return;  // already registered
    c.scene_ = this;
    c.list_ = 0xff;
    auto put = [&](std::vector<RenderComponent*>& v, List l) {
        c.list_ = l;
        c.index_ = std::uint32_t(v.size());
        v.push_back(&c);
    };
    switch (c.renderKind()) {
        case RenderComponent::Kind::Camera:
            put(cameras_, kCameras);
            return;
        case RenderComponent::Kind::Light:
            put(lights_, kLights);
            return;
        case RenderComponent::Kind::Settings:
            put(settings_, kSettings);
            return;
        case RenderComponent::Kind::Glow:
            put(glows_, kGlows);
            return;
        case RenderComponent::Kind::Spot:
            put(spots_, kSpots);
            return;
        case RenderComponent::Kind::Mesh:
            break;
    }
    auto& mr = static_cast<MeshRenderer&>(c);
    GameObject& go = mr.gameObject();
    std::string err;
    // A static renderer's mesh is only checked here: it is built when the batches are merged,
    // or never when they are read back from the cache.
    const MeshLibrary::Entry* e = nullptr;
    bool ok = false;
    if (mr.isStatic) {
        const Status checked = procedural::checkByName(mr.mesh, mr.params());
        ok = checked.ok();
        err = checked.error();
    } else if (auto got = meshes_.get(mr)) {
        e = *got;
        ok = true;
    } else {
        err = got.error();
    }
    if (!ok) {
        if (!reported_[go.id()]) {
            Log::engine("mesh of '" + go.path() + "' not drawn: " + err);
            reported_[go.id()] = true;
        }
        c.index_ = std::uint32_t(unlisted_.size());
        unlisted_.push_back(&c);
        return;
    }
    if (mr.isStatic) {
        c.list_ = kStatic;
        c.index_ = std::uint32_t(statics_.size());
        const MaterialId mat = materials_.get({glm::vec4(1), mr.specular, mr.emissive});
        // Reading the matrix leaves the transform clean, so the watcher hears of the next move.
        statics_.push_back({nullptr, go.transform().worldMatrix(), mat, toVec(mr.color)});
        staticRenderers_.push_back({&mr, nullptr, builds_, {}});
        go.transform().setWatcher(this);
        staticsDirty_ = true;
        return;
    }
    addDynamic(mr, *e);
}

void WorldSceneBuilder::addDynamic(MeshRenderer& mr, const MeshLibrary::Entry& e) {
    GameObject& go = mr.gameObject();
    mr.list_ = kDynamic;
    mr.index_ = std::uint32_t(dynamic_.size());
    Dynamic d{&mr, &e, {toVec(mr.color), mr.specular, mr.emissive}, 0, {}, {}, glm::mat4(1), Aabb{}};
    d.materialId = materials_.get(d.material);
    if (mr.mesh == "route_arrows") {
        d.row = std::make_shared<ArrowRow>();
        d.row->key = "route_arrows#" + std::to_string(go.id());
        d.row->mesh = &meshes_.own(d.row->key);
    }
    if (e.person)
        if (auto* anim = go.getComponent<Animator>()) d.animator = anim->ref<Animator>();
    dynamic_.push_back(std::move(d));
}

void WorldSceneBuilder::transformMoved(GameObject& go) {
    for (const auto& comp : go.components())
        if (auto* rc = dynamic_cast<RenderComponent*>(comp.get());
            rc && rc->scene_ == this && rc->list_ == kStatic)
            movedStatics_.push_back(static_cast<MeshRenderer*>(rc));
}

void WorldSceneBuilder::forgetStatic(MeshRenderer& c, bool dying) {
    std::erase(movedStatics_, &c);
    GameObject& go = c.gameObject();
    if (go.transform().watcher() != this) return;
    if (!dying)
        for (const auto& comp : go.components())
            if (auto* rc = dynamic_cast<RenderComponent*>(comp.get());
                rc && rc != &c && rc->scene_ == this && rc->list_ == kStatic)
                return;  // another static of ours is still there
    go.transform().setWatcher(nullptr);
}

std::uint32_t WorldSceneBuilder::takeMovedStatics() {
    if (movedStatics_.empty()) return 0;
    std::uint32_t madeDynamic = 0;
    std::swap(movedStatics_, movedScratch_);
    for (MeshRenderer* mr : movedScratch_) {
        if (mr->scene_ != this || mr->list_ != kStatic) continue;  // noted twice, or gone since
        const std::uint32_t i = mr->index_;
        const glm::mat4& now = mr->transform().worldMatrix();
        if (now == statics_[i].model) continue;  // marked, but back in its place
        if (staticRenderers_[i].since == builds_) {
            // Placed by the load or a start() before anything was drawn: still part of the city.
            statics_[i].model = now;
            staticsDirty_ = true;
            continue;
        }
        // Moved after it was drawn: it leaves its batch and is drawn as a dynamic renderer, so a
        // static that keeps moving costs one rebatch, not one a frame.
        const MeshLibrary::Entry* mesh = staticMesh(i);
        remove(*mr);
        mr->scene_ = this;
        if (mesh) {
            addDynamic(*mr, *mesh);
        } else {
            // Checked at registration, so this does not happen; if it did, it is not drawn.
            mr->index_ = std::uint32_t(unlisted_.size());
            unlisted_.push_back(mr);
        }
        ++madeDynamic;
    }
    movedScratch_.clear();
    return madeDynamic;
}

void WorldSceneBuilder::remove(RenderComponent& c, bool dying) {
    if (c.scene_ != this) return;
    const std::uint32_t i = c.index_;
    // Swap the last entry into the freed slot and tell it where it now lives.
    auto swapOut = [&](auto& v, auto&& componentOf) {
        if (i + 1 != v.size()) {
            v[i] = std::move(v.back());
            componentOf(v[i])->index_ = i;
        }
        v.pop_back();
    };
    auto self = [](RenderComponent* p) { return p; };
    switch (c.list_) {
        case kDynamic:
            // A route's arrow row is its own mesh: it goes with the renderer (and so with its scene).
            if (dynamic_[i].row) meshes_.release(dynamic_[i].row->key);
            swapOut(dynamic_, [](Dynamic& d) { return static_cast<RenderComponent*>(d.renderer); });
            break;
        case kStatic:
            forgetStatic(static_cast<MeshRenderer&>(c), dying);
            if (i + 1 != statics_.size()) statics_[i] = statics_.back();
            statics_.pop_back();
            swapOut(staticRenderers_,
                    [](StaticRef& st) { return static_cast<RenderComponent*>(st.renderer); });
            staticsDirty_ = true;
            break;
        case kCameras:
            swapOut(cameras_, self);
            break;
        case kLights:
            swapOut(lights_, self);
            break;
        case kSettings:
            swapOut(settings_, self);
            break;
        case kGlows:
            swapOut(glows_, self);
            break;
        case kSpots:
            swapOut(spots_, self);
            break;
        default:
            swapOut(unlisted_, self);
            break;
    }
    c.scene_ = nullptr;
    c.list_ = 0xff;
}

bool WorldSceneBuilder::takeStaticsChange() {
    takeMovedStatics();
    const bool changed = staticsDirty_;
    staticsDirty_ = false;
    return changed;
}

// ---- WorldSceneBuilder ----------------------------------------------------------------------

namespace {
// Ties go to the object made first (scene order for a loaded scene).
template <class T>
T* pick(const std::vector<RenderComponent*>& v, bool (*better)(const T&, const T&)) {
    T* best = nullptr;
    for (auto* c : v) {
        auto* t = static_cast<T*>(c);
        if (!best || better(*t, *best) ||
            (!better(*best, *t) && t->gameObject().id() < best->gameObject().id()))
            best = t;
    }
    return best;
}
}  // namespace

void WorldSceneBuilder::build(World& world, Scene3D& scene) {
    attach(world);
    const std::uint32_t madeDynamic = takeMovedStatics();
    ++builds_;
    scene.items.clear();
    scene.parts.clear();
    scene.glows.clear();
    scene.sprays.clear();
    scene.env = Environment{};
    scene.drawStatic = true;
    stats_ = {};
    stats_.staticsMadeDynamic = madeDynamic;
    stats_.staticRenderers = std::uint32_t(statics_.size());
    stats_.meshRenderers = std::uint32_t(statics_.size() + dynamic_.size());
    stats_.glows = std::uint32_t(glows_.size());
    staticsChanged_ = takeStaticsChange();

    const auto* cam =
        pick<Camera>(cameras_, [](const Camera& a, const Camera& b) { return a.depth > b.depth; });
    const auto* sun = pick<Light>(lights_, [](const Light&, const Light&) { return false; });
    const auto* settings =
        pick<RenderSettings>(settings_, [](const RenderSettings&, const RenderSettings&) { return false; });

    if (sun) {
        scene.env.sunDirection = glm::normalize(sun->transform().forward());
        scene.env.sunColor = toVec(sun->color);
        scene.env.sunIntensity = sun->intensity;
    }
    if (settings) {
        scene.env.ambientSky = toVec(settings->ambientSky);
        scene.env.ambientGround = toVec(settings->ambientGround);
        scene.env.fogColor = toVec(settings->fogColor);
        scene.env.fogStart = settings->fog ? settings->fogStart : 1e9f;
        scene.env.fogEnd = settings->fog ? settings->fogEnd : 2e9f;
        scene.env.windowLights = std::clamp(settings->windowLights, 0.f, 1.f);
        scene.env.wetness = std::clamp(settings->wetness, 0.f, 1.f);
        scene.env.rain = std::clamp(settings->rain, 0.f, 1.f);
    }
    scene.env.time = float(world.time().unscaledTime);
    stats_.haveCamera = cam != nullptr;
    if (!cam) {
        // No live camera: nothing of the 3D scene is drawn, as on any engine.
        scene.drawStatic = false;
        return;
    }
    const Transform& ct = cam->transform();
    scene.camera.position = ct.position();
    scene.camera.forward = glm::normalize(ct.forward());
    scene.camera.up = glm::normalize(ct.up());
    scene.camera.fovY = cam->fieldOfView;
    scene.camera.nearZ = cam->nearClipPlane;
    scene.camera.farZ = cam->farClipPlane;
    scene.env.clearColor = toVec(cam->backgroundColor);

    for (Dynamic& d : dynamic_) {
        const MeshRenderer& mr = *d.renderer;
        const MeshLibrary::Entry& e = *d.mesh;
        const Material m{toVec(mr.color), mr.specular, mr.emissive};
        if (!(m == d.material)) {
            d.material = m;
            d.materialId = materials_.get(m);
        }
        DrawItem it;
        it.material = d.materialId;
        if (d.row) {
            placeRow(d, e);
            if (d.row->mesh->data.indices.empty()) continue;  // a route without arrows
            it.mesh = meshes_.idOf(*d.row->mesh);
            it.worldBounds = d.row->bounds;
            // The vertex shader scrolls the chevrons: only this offset changes from frame to frame.
            it.scroll = mr.textureOffset.x - std::floor(mr.textureOffset.x);
            scene.items.push_back(it);
            continue;
        }
        it.mesh = meshes_.idOf(e);
        // Re-read only a placement that changed since the last frame.
        const Transform& t = mr.transform();
        if (const std::uint64_t v = t.worldVersion(); v != d.seenVersion) {
            d.seenVersion = v;
            d.model = t.worldMatrix();
            d.worldBounds = e.bounds.transformed(d.model);
            ++stats_.dynamicReads;
        }
        it.model = d.model;
        it.worldBounds = d.worldBounds;
        if (mr.castShadow) {
            const glm::vec3 s = e.bounds.size();
            it.shadowRadius = mr.shadowRadius > 0 ? mr.shadowRadius : 0.55f * std::min(s.x, s.z) + 0.1f;
        }
        parts_.clear();
        if (!e.rig.wheelCenters.empty()) {
            procedural::vehiclePose(e.rig, mr.wheelAngle, glm::radians(mr.steerAngle), parts_);
            if (scene.env.wetness > 0) {
                // Room for every back wheel of every vehicle, so the list never grows in a steady frame.
                scene.sprays.reserve(4 * dynamic_.size());
                addSpray(e.rig, d.model, mr.rollSpeed(), scene);
            }
        } else if (e.chevrons) {
            procedural::chevronPose(e.strip, mr.textureOffset, parts_);
        } else if (e.person) {
            if (auto anim = d.animator.lock(); anim && anim->enabled()) {
                parts_.resize(procedural::kPersonParts);
                procedural::personPose(anim->pose(), anim->clipTime(), parts_.data());
            }
        }
        if (parts_.size() > 1) {
            it.partsOffset = std::uint32_t(scene.parts.size());
            it.partsCount = std::uint32_t(parts_.size() - 1);
            scene.parts.insert(scene.parts.end(), parts_.begin() + 1, parts_.end());
        }
        scene.items.push_back(it);
    }
    for (auto* c : glows_) {
        const auto& g = static_cast<const Glow&>(*c);
        scene.glows.push_back({g.transform().position(), toVec(g.color) * g.brightness, g.size, true});
    }
    gatherSpots(scene);
}

void WorldSceneBuilder::addSpray(const procedural::VehicleRig& rig, const glm::mat4& model, float speed,
                                 Scene3D& scene) {
    // Below a brisk walk a tyre throws nothing up worth drawing; a reset that moves the bus far
    // in one frame is not a speed.
    constexpr float kSprayFrom = 2.f, kFastest = 40.f;  // m/s
    if (speed < kSprayFrom || speed > kFastest) return;
    glm::vec3 fwd = glm::vec3(model[2]);
    fwd.y = 0;
    const float len = glm::length(fwd);
    if (len < 1e-4f) return;
    fwd /= len;
    // The back wheels (the front ones steer): water leaves the bottom of the tyre behind it.
    for (std::size_t i = 0; i < rig.wheelCenters.size(); ++i) {
        if (i < rig.steers.size() && rig.steers[i]) continue;
        const glm::vec3 c = rig.wheelCenters[i];
        const glm::vec3 at{c.x, c.y - 0.8f * rig.wheelRadius, c.z - 0.9f * rig.wheelRadius};
        scene.sprays.push_back({glm::vec3(model * glm::vec4(at, 1.f)), fwd, speed});
    }
}

void WorldSceneBuilder::gatherSpots(Scene3D& scene) const {
    // The nearest spots to the camera, kept sorted by distance in the fixed array (no heap).
    Environment& env = scene.env;
    float distSq[Environment::kMaxSpots];
    env.spotCount = 0;
    const glm::vec3 eye = scene.camera.position;
    for (auto* c : spots_) {
        const auto& sp = static_cast<const SpotLight&>(*c);
        const Transform& t = sp.transform();
        SpotDesc d;
        d.position = t.position();
        const glm::vec3 ahead = d.position - eye;
        float dd = glm::dot(ahead, ahead);
        // A light's pool lies up to its range away from the lamp: measure to the pool's middle.
        d.direction = glm::normalize(t.forward());
        const glm::vec3 pool = ahead + d.direction * (sp.range * 0.5f);
        dd = std::min(dd, glm::dot(pool, pool)) - float(sp.priority) * 1e8f;
        int at = env.spotCount;
        while (at > 0 && distSq[at - 1] > dd) --at;
        if (at >= Environment::kMaxSpots) continue;
        const int last = std::min(env.spotCount, Environment::kMaxSpots - 1);
        for (int k = last; k > at; --k) {
            env.spots[k] = env.spots[k - 1];
            distSq[k] = distSq[k - 1];
        }
        d.color = glm::vec3(toVec(sp.color)) * sp.intensity;
        d.range = sp.range;
        d.cosHalfAngle = std::cos(glm::radians(sp.angle * 0.5f));
        env.spots[at] = d;
        distSq[at] = dd;
        env.spotCount = std::min(env.spotCount + 1, Environment::kMaxSpots);
    }
}

void WorldSceneBuilder::placeRow(Dynamic& d, const MeshLibrary::Entry& arrow) {
    ArrowRow& row = *d.row;
    if (row.placed) return;
    // The arrows lie still along the route: their places are read once, on the first draw, and
    // the row goes to the GPU once.
    row.placed = true;
    // A far arrow is drawn stretched along its length (see kGuideArrowMaxStretch): the row's box
    // holds each arrow at its longest, so a stretched one poking into the view is not culled.
    Aabb longest = arrow.bounds;
    if (!longest.empty()) {
        const glm::vec3 c = longest.center(), half = longest.size() * 0.5f;
        const glm::vec3 grown =
            half * glm::vec3(procedural::kGuideArrowMaxWiden, 1.f, procedural::kGuideArrowMaxStretch);
        longest = Aabb{c - grown, c + grown};
    }
    std::vector<glm::mat4> placements;
    for (const auto& child : d.renderer->gameObject().children()) {
        placements.push_back(child->transform().worldMatrix());
        row.bounds.add(longest.transformed(placements.back()));
    }
    row.mesh->data = procedural::guideArrowRow(arrow.data, arrow.strip, placements);
    meshes_.update(*row.mesh);
}

const MeshLibrary::Entry* WorldSceneBuilder::staticMesh(std::uint32_t i) {
    StaticRef& st = staticRenderers_[i];
    if (!st.mesh) {
        if (st.key.empty()) st.key = st.renderer->meshKey();
        st.mesh = meshes_.get(*st.renderer, st.key).valueOr(nullptr);
        statics_[i].mesh = st.mesh ? &st.mesh->data : nullptr;
    }
    return st.mesh;
}

void WorldSceneBuilder::resolveStatics() {
    std::vector<std::pair<const MeshRenderer*, const std::string*>> missing;
    for (StaticRef& st : staticRenderers_)
        if (!st.mesh) {
            if (st.key.empty()) st.key = st.renderer->meshKey();
            missing.emplace_back(st.renderer, &st.key);
        }
    if (missing.empty()) return;
    meshes_.prebuild(missing);
    for (std::uint32_t i = 0; i < staticRenderers_.size(); ++i) staticMesh(i);
}

std::vector<StaticBatch> WorldSceneBuilder::buildBatches(float cellSize) {
    resolveStatics();
    return buildStaticBatches(statics_, cellSize);
}

std::uint64_t WorldSceneBuilder::staticsKey(float cellSize) const {
    std::uint64_t h = hashBytes(&cellSize, sizeof cellSize, statics_.size());
    const auto& mats = materials_.all();
    for (std::size_t i = 0; i < statics_.size(); ++i) {
        const StaticInstance& in = statics_[i];
        // The mesh by what procedural::byName builds it from (as meshKey names it, without
        // formatting a string per renderer).
        const MeshRenderer& mr = *staticRenderers_[i].renderer;
        h = hashBytes(mr.mesh.data(), mr.mesh.size(), h + mr.mesh.size());
        const float f[] = {mr.length, mr.width, mr.depth, mr.height};
        const int n[] = {mr.floors, mr.number, mr.style, mr.colorIndex, mr.seed, mr.skin, mr.shirt};
        h = hashBytes(f, sizeof f, h);
        h = hashBytes(n, sizeof n, h);
        h = hashBytes(&in.model, sizeof in.model, h);
        h = hashBytes(&in.tint, sizeof in.tint, h);
        h = hashBytes(&in.material, sizeof in.material, h);
        if (in.material < mats.size()) h = hashBytes(&mats[in.material], sizeof(Material), h);
    }
    return h;
}

// ---- RenderSystem ---------------------------------------------------------------------------

RenderSystem::RenderSystem(Window* window, std::unique_ptr<Renderer> renderer, std::unique_ptr<Font> font)
    : window_(window), renderer_(std::move(renderer)), font_(std::move(font)) {
    builder_.meshes().attach(renderer_.get());
}

Result<std::shared_ptr<RenderSystem>> RenderSystem::create(Window* window) {
    auto font = loadUiFont();
    if (!font) return fail(font.error());
    std::unique_ptr<Renderer> r;
    if (window) {
        auto made = Renderer::create();
        if (!made) return fail(made.error());
        r = std::move(*made);
    }
    return std::make_shared<RenderSystem>(window, std::move(r), std::move(*font));
}

glm::ivec2 RenderSystem::pixelSize() const {
    if (pixelOverride_.x > 0 && pixelOverride_.y > 0) return pixelOverride_;
    if (window_) return window_->drawableSize();
    return {1280, 720};
}

render::Canvas RenderSystem::canvas() const {
    render::Canvas c;
    c.pixels = pixelSize();
    c.safeInsets = safeInsets_;
    c.dpi = dpi_;
    return c;
}

const FrameStats& RenderSystem::frameStats() const { return renderer_ ? renderer_->stats() : noStats_; }

void RenderSystem::uploadStatics(std::string_view scene) {
    if (!builder_.takeStaticsChange()) return;
    if (scene.empty() || !batchCache_.enabled() || builder_.staticCount() == 0) {
        renderer_->setStaticBatches(builder_.buildBatches());
        return;
    }
    const std::uint64_t key = builder_.staticsKey();
    if (auto cached = batchCache_.open(scene, key)) {
        auto held = std::make_shared<CachedBatches>(std::move(*cached));
        renderer_->setStaticBatches(held->views(), held);
        return;
    }
    auto batches = builder_.buildBatches();
    batchCache_.write(scene, key, batches);
    renderer_->setStaticBatches(std::move(batches));
}

void RenderSystem::prepare(World& world) {
    world_ = &world;
    if (!renderer_) {
        // Headless: nothing is drawn, so nothing is prepared for drawing; the UI is laid out
        // only when a pointer asks (uiElements).
        uiStale_ = true;
        return;
    }
    builder_.build(world, scene_);
    if (builder_.staticsChanged()) renderer_->setStaticBatches(builder_.buildBatches());
    renderer_->setMaterials(builder_.materials().all());
    layoutUi(world, canvas(), ui_);
    uiStale_ = false;
}

const std::vector<UiElement>& RenderSystem::uiElements() const {
    if (uiStale_ && world_) {
        layoutUi(*world_, canvas(), ui_);
        uiStale_ = false;
    }
    return ui_;
}

void RenderSystem::onSceneBuilt(World&, Scene& next) {
    // Only a drawn scene builds meshes; headless, nothing is prepared for drawing.
    if (renderer_) builder_.prebuild(next.roots);
}

void RenderSystem::onSceneLoaded(World& world) {
    // The city's static batches are merged and uploaded while the load is still running (behind
    // the loading screen), not in the level's first frame.
    if (!renderer_) return;
    builder_.attach(world);
    uploadStatics(world.activeScene().name);
}

void RenderSystem::onRender(World& world) {
    prepare(world);
    if (!renderer_ || !window_) return;  // headless: layout only, for pointer routing
    // The first frame rasterises only the glyphs it shows; the rest of the ASCII set follows in
    // the next one, so later frames find every glyph of changing text ready.
    // A first frame without meshes left the 3D program unlinked: the second links it, before a
    // scene with meshes needs it.
    if (world.time().frameCount >= 2) {
        font_->bakeAsciiUpFront();
        (void)renderer_->prepareMeshProgram();
    }
    uiList_.reset(canvas());
    drawUi(ui_, uiList_, *font_, world.time().unscaledTime, world.services.languages, textScaleOf(world),
           world.input().lastInputWasTouch());
    drawUnsafeEdges(uiList_);
    // The loop that owns the window presents it, once a frame, after the frame's other work.
    if (window_->offscreen())
        (void)renderer_->renderToImage(scene_, &uiList_, pixelSize());
    else
        renderer_->render(scene_, &uiList_, pixelSize());
}

void RenderSystem::onSceneUnload(World&) {
    ui_.clear();  // pointers must not reach objects about to go
    uiStale_ = false;
}

Status RenderSystem::screenshot(World& world, const std::string& path, int scale) {
    if (!renderer_) return fail("no renderer: screenshots need a window (run under a display or xvfb-run)");
    prepare(world);
    ScreenshotRequest req;
    req.path = path;
    req.scale = scale;
    req.windowPixels = pixelSize();
    req.canvas = canvas();
    const double t = world.time().unscaledTime;
    const float textScale = textScaleOf(world);
    const bool touch = world.input().lastInputWasTouch();
    return captureScreenshot(
        *renderer_, scene_,
        [&](UiDrawList& list) {
            drawUi(layoutUi(world, list.canvas()), list, *font_, t, world.services.languages, textScale,
                   touch);
            drawUnsafeEdges(list);
        },
        req);
}

}  // namespace engine::render
