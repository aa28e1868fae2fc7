#pragma once
// The bridge from the world's objects to the renderer: procedural meshes built once per distinct
// kind and parameters, materials de-duplicated, static renderers merged into batches, and each
// frame's draw lists walked from the active objects. RenderSystem draws them in the render phase.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/ui_layout.hpp"

namespace engine::render {

class Window;

/// CPU meshes by key (MeshRenderer::meshKey), uploaded to a renderer when one is attached.
class MeshLibrary {
public:
    struct Entry {
        MeshData data;
        Aabb bounds;
        procedural::VehicleRig rig;
        bool person = false;
        bool chevrons = false;  // a guide arrow: its chevrons scroll with the texture offset
        procedural::ChevronStrip strip;
        MeshId gpu = 0;
    };
    /// The entry for a renderer's mesh, built on first use; null with the reason for bad params.
    const Entry* get(const MeshRenderer& mr, std::string& error);
    /// The id a DrawItem uses: the GPU mesh when a renderer is attached, else a stable CPU id.
    MeshId idOf(const Entry& e) const;
    void attach(Renderer* r);
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::unordered_map<const Entry*, MeshId> cpuIds_;
    Renderer* renderer_ = nullptr;
};

/// Materials de-duplicated by value; id 0 is the default.
class MaterialTable {
public:
    MaterialId get(const Material& m);
    const std::vector<Material>& all() const { return materials_; }

private:
    std::vector<Material> materials_{Material{}};
};

struct WorldFrameStats {
    std::uint32_t meshRenderers = 0, staticRenderers = 0, glows = 0;
    bool haveCamera = false;
};

/// Walks the world and fills `scene` (reusing its storage). Static MeshRenderers are not added
/// as items: `staticSignature` changes when their set changes and `statics` is then refilled for
/// buildStaticBatches. Bad mesh parameters are logged once per object and the object is skipped.
class WorldSceneBuilder {
public:
    void build(World& world, Scene3D& scene);
    /// True when the static renderers changed since the last call (fill `out` then).
    bool staticsChanged() const { return staticsChanged_; }
    std::vector<StaticBatch> buildBatches(float cellSize = 80.f) const;
    MeshLibrary& meshes() { return meshes_; }
    MaterialTable& materials() { return materials_; }
    const WorldFrameStats& stats() const { return stats_; }

private:
    MeshLibrary meshes_;
    MaterialTable materials_;
    std::vector<StaticInstance> statics_;
    std::uint64_t staticSignature_ = 0;
    bool staticsChanged_ = false;
    std::unordered_map<std::uint64_t, bool> reported_;
    WorldFrameStats stats_;
};

/// Draws the world in the render phase: the 3D scene through the active camera, then the UI.
class RenderSystem : public System {
public:
    /// `window` may be null (headless): frames are then prepared but not drawn.
    RenderSystem(Window* window, std::unique_ptr<Renderer> renderer, std::unique_ptr<Font> font);
    /// Opens the default font and, with a window, the renderer; null with the reason on failure.
    static std::shared_ptr<RenderSystem> create(Window* window, std::string& error);

    void onRender(World& world) override;
    void onSceneUnload(World& world) override;

    /// Saves the next drawn frame (at `scale` times its size) to `path`; false with the reason
    /// when there is nothing to draw with.
    bool screenshot(World& world, const std::string& path, int scale, std::string& error);

    /// The canvas for the current window size (reference 1280x720, height-matched).
    render::Canvas canvas() const;
    /// The UI laid out as last drawn (for pointer routing between frames).
    const std::vector<UiElement>& uiElements() const { return ui_; }
    UiHit hitTest(glm::vec2 canvasPoint) const { return render::hitTest(ui_, canvasPoint); }

    Renderer* renderer() const { return renderer_.get(); }
    Font& font() { return *font_; }
    const FrameStats& frameStats() const;
    WorldSceneBuilder& builder() { return builder_; }
    /// Pixel size frames are drawn at (window drawable, or the offscreen size).
    glm::ivec2 pixelSize() const;
    void setPixelSize(glm::ivec2 px) { pixelOverride_ = px; }

private:
    void prepare(World& world);
    Window* window_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<Font> font_;
    WorldSceneBuilder builder_;
    Scene3D scene_;
    UiDrawList uiList_;
    std::vector<UiElement> ui_;
    glm::ivec2 pixelOverride_{0};
    FrameStats noStats_;
};

}  // namespace engine::render
