#include "engine/render/world_render.hpp"

#include <glm/gtc/type_ptr.hpp>

#include "engine/core/log.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/window.hpp"

namespace engine::render {
namespace {
glm::vec4 toVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }
std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 1099511628211ull; }
}  // namespace

// ---- MeshLibrary ----------------------------------------------------------------------------

const MeshLibrary::Entry* MeshLibrary::get(const MeshRenderer& mr, std::string& error) {
    const std::string key = mr.meshKey();
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second.get();
    auto e = std::make_unique<Entry>();
    if (!procedural::byName(mr.mesh, mr.params(), e->data, &e->rig, error)) return nullptr;
    e->bounds = e->data.bounds();
    e->person = mr.mesh == "person";
    if (mr.mesh == "arrow") {
        e->chevrons = true;
        e->strip = procedural::chevronStrip(mr.length > 0 ? mr.length : procedural::kArrowLength, mr.width);
        // Scrolled chevrons reach the very ends of the strip.
        e->bounds.add(glm::vec3(0, 0, -e->strip.length * 0.5f));
        e->bounds.add(glm::vec3(0, 0, e->strip.length * 0.5f));
    }
    if (renderer_) e->gpu = renderer_->addMesh(e->data);
    cpuIds_[e.get()] = MeshId(cpuIds_.size() + 1);
    return entries_.emplace(key, std::move(e)).first->second.get();
}

MeshId MeshLibrary::idOf(const Entry& e) const {
    if (renderer_) return e.gpu;
    auto it = cpuIds_.find(&e);
    return it == cpuIds_.end() ? 0 : it->second;
}

void MeshLibrary::attach(Renderer* r) {
    renderer_ = r;
    if (r)
        for (auto& [k, e] : entries_) e->gpu = r->addMesh(e->data);
}

MaterialId MaterialTable::get(const Material& m) {
    for (std::size_t i = 0; i < materials_.size(); ++i)
        if (materials_[i] == m) return MaterialId(i);
    materials_.push_back(m);
    return MaterialId(materials_.size() - 1);
}

// ---- WorldSceneBuilder ----------------------------------------------------------------------

void WorldSceneBuilder::build(World& world, Scene3D& scene) {
    scene.items.clear();
    scene.parts.clear();
    scene.glows.clear();
    scene.env = Environment{};
    scene.drawStatic = true;
    stats_ = {};
    const Camera* cam = nullptr;
    const Light* sun = nullptr;
    const RenderSettings* settings = nullptr;
    std::vector<StaticInstance> statics;
    std::uint64_t signature = 1469598103934665603ull;
    std::vector<glm::mat4> parts;

    world.visit([&](GameObject& go) {
        if (!go.activeInHierarchy()) return;
        for (auto& comp : go.components()) {
            Component* c = comp.get();
            if (!c->enabled()) {
                if (dynamic_cast<Glow*>(c)) ++stats_.glows;  // counted, not drawn
                continue;
            }
            if (auto* mr = dynamic_cast<MeshRenderer*>(c)) {
                std::string err;
                const MeshLibrary::Entry* e = meshes_.get(*mr, err);
                if (!e) {
                    if (!reported_[go.id()]) {
                        Log::engine("mesh of '" + go.path() + "' not drawn: " + err);
                        reported_[go.id()] = true;
                    }
                    continue;
                }
                ++stats_.meshRenderers;
                const glm::mat4 model = go.transform().worldMatrix();
                if (mr->isStatic) {
                    ++stats_.staticRenderers;
                    const MaterialId mat = materials_.get({glm::vec4(1), mr->specular, mr->emissive});
                    statics.push_back({&e->data, model, mat, toVec(mr->color)});
                    signature = mix(signature, go.id());
                    signature = mix(signature, std::hash<std::string>{}(mr->meshKey()));
                    const float* m = glm::value_ptr(model);
                    for (int i = 12; i < 15; ++i) signature = mix(signature, std::uint64_t(std::int64_t(m[i] * 1000.f)));
                    continue;
                }
                DrawItem it;
                it.mesh = meshes_.idOf(*e);
                it.material = materials_.get({toVec(mr->color), mr->specular, mr->emissive});
                it.model = model;
                it.worldBounds = e->bounds.transformed(model);
                if (mr->castShadow) {
                    const glm::vec3 s = e->bounds.size();
                    it.shadowRadius = mr->shadowRadius > 0 ? mr->shadowRadius : 0.55f * std::min(s.x, s.z) + 0.1f;
                }
                parts.clear();
                if (!e->rig.wheelCenters.empty()) {
                    procedural::vehiclePose(e->rig, mr->wheelAngle, glm::radians(mr->steerAngle), parts);
                } else if (e->chevrons) {
                    procedural::chevronPose(e->strip, mr->textureOffset, parts);
                } else if (e->person) {
                    if (auto* anim = go.getComponent<Animator>(); anim && anim->enabled()) {
                        parts.resize(procedural::kPersonParts);
                        procedural::personPose(anim->pose(), anim->clipTime(), parts.data());
                    }
                }
                if (parts.size() > 1) {
                    it.partsOffset = std::uint32_t(scene.parts.size());
                    it.partsCount = std::uint32_t(parts.size() - 1);
                    scene.parts.insert(scene.parts.end(), parts.begin() + 1, parts.end());
                }
                scene.items.push_back(it);
            } else if (auto* cm = dynamic_cast<Camera*>(c)) {
                if (!cam || cm->depth > cam->depth) cam = cm;
            } else if (auto* l = dynamic_cast<Light*>(c)) {
                if (!sun) sun = l;
            } else if (auto* rs = dynamic_cast<RenderSettings*>(c)) {
                if (!settings) settings = rs;
            } else if (auto* g = dynamic_cast<Glow*>(c)) {
                ++stats_.glows;
                scene.glows.push_back({go.transform().position(), toVec(g->color) * g->brightness, g->size, true});
            }
        }
    });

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
    }
    stats_.haveCamera = cam != nullptr;
    if (cam) {
        const Transform& t = cam->transform();
        scene.camera.position = t.position();
        scene.camera.forward = glm::normalize(t.forward());
        scene.camera.up = glm::normalize(t.up());
        scene.camera.fovY = cam->fieldOfView;
        scene.camera.nearZ = cam->nearClipPlane;
        scene.camera.farZ = cam->farClipPlane;
        scene.env.clearColor = toVec(cam->backgroundColor);
    } else {
        // No live camera: nothing of the 3D scene is drawn, as on any engine.
        scene.items.clear();
        scene.glows.clear();
        scene.drawStatic = false;
    }
    staticsChanged_ = signature != staticSignature_;
    if (staticsChanged_) {
        staticSignature_ = signature;
        statics_ = std::move(statics);
    }
}

std::vector<StaticBatch> WorldSceneBuilder::buildBatches(float cellSize) const {
    return buildStaticBatches(statics_, cellSize);
}

// ---- RenderSystem ---------------------------------------------------------------------------

RenderSystem::RenderSystem(Window* window, std::unique_ptr<Renderer> renderer, std::unique_ptr<Font> font)
    : window_(window), renderer_(std::move(renderer)), font_(std::move(font)) {
    builder_.meshes().attach(renderer_.get());
}

std::shared_ptr<RenderSystem> RenderSystem::create(Window* window, std::string& error) {
    auto font = Font::load(kDefaultFontPath, error);
    if (!font) return nullptr;
    std::unique_ptr<Renderer> r;
    if (window) {
        r = Renderer::create(error);
        if (!r) return nullptr;
    }
    return std::make_shared<RenderSystem>(window, std::move(r), std::move(font));
}

glm::ivec2 RenderSystem::pixelSize() const {
    if (pixelOverride_.x > 0 && pixelOverride_.y > 0) return pixelOverride_;
    if (window_) return window_->drawableSize();
    return {1280, 720};
}

render::Canvas RenderSystem::canvas() const {
    render::Canvas c;
    c.pixels = pixelSize();
    return c;
}

const FrameStats& RenderSystem::frameStats() const { return renderer_ ? renderer_->stats() : noStats_; }

void RenderSystem::prepare(World& world) {
    if (renderer_) {
        // Headless there is nothing to draw: only the UI layout is needed, for pointer routing.
        builder_.build(world, scene_);
        if (builder_.staticsChanged()) renderer_->setStaticBatches(builder_.buildBatches());
        renderer_->setMaterials(builder_.materials().all());
    }
    ui_ = layoutUi(world, canvas());
}

void RenderSystem::onRender(World& world) {
    prepare(world);
    if (!renderer_ || !window_) return;  // headless: layout only, for pointer routing
    uiList_.reset(canvas());
    drawUi(ui_, uiList_, *font_, world.time().unscaledTime);
    if (window_->offscreen()) {
        (void)renderer_->renderToImage(scene_, &uiList_, pixelSize());
    } else {
        renderer_->render(scene_, &uiList_, pixelSize());
        window_->present();
    }
}

void RenderSystem::onSceneUnload(World&) {
    ui_.clear();  // pointers must not reach objects about to go
}

bool RenderSystem::screenshot(World& world, const std::string& path, int scale, std::string& error) {
    if (!renderer_) {
        error = "no renderer: screenshots need a window (run under a display or xvfb-run)";
        return false;
    }
    prepare(world);
    ScreenshotRequest req;
    req.path = path;
    req.scale = scale;
    req.windowPixels = pixelSize();
    req.canvas = canvas();
    const double t = world.time().unscaledTime;
    return captureScreenshot(*renderer_, scene_, [&](UiDrawList& list) {
        drawUi(layoutUi(world, list.canvas()), list, *font_, t);
    }, req, error);
}

}  // namespace engine::render
