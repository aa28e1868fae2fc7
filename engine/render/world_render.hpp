#pragma once
// The bridge from the world's objects to the renderer: procedural meshes built once per distinct
// kind and parameters, materials de-duplicated, static renderers merged into batches, and each
// frame's draw lists walked from the active objects. RenderSystem draws them in the render phase.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/core/world.hpp"
#include "engine/render/batch_cache.hpp"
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
        mutable MeshId gpu = 0;  // 0 until first drawn on its own (see idOf)
    };
    /// The entry for a renderer's mesh, built on first use; the reason instead for bad params.
    Result<const Entry*> get(const MeshRenderer& mr) { return get(mr, mr.meshKey()); }
    /// The same, with the renderer's meshKey() already at hand.
    Result<const Entry*> get(const MeshRenderer& mr, const std::string& key);
    /// The entry under `key` if it was built already.
    const Entry* find(const std::string& key) const;
    /// Builds the meshes of `renderers` that are not in the library yet, on several threads (a
    /// city's buildings are hundreds of distinct meshes); get() then finds them. A renderer whose
    /// mesh cannot be built is left for get() to report.
    void prebuild(const std::vector<const MeshRenderer*>& renderers);
    /// The same, with each renderer's meshKey() beside it.
    void prebuild(const std::vector<std::pair<const MeshRenderer*, const std::string*>>& renderers);
    /// The id a DrawItem uses: the GPU mesh when a renderer is attached (sent on the first ask),
    /// else a stable CPU id.
    MeshId idOf(const Entry& e) const;
    /// A mesh of one object's own (a route's arrow row) under `key`, made empty on first use; its
    /// geometry is the caller's to fill and push with update().
    Entry& own(const std::string& key);
    /// Sends an owned entry's changed geometry to the renderer, if one is attached.
    void update(Entry& e);
    /// Forgets an owned entry and frees its GPU mesh (its object left the scene).
    void release(const std::string& key);
    void attach(Renderer* r);
    std::size_t size() const { return entries_.size(); }

  private:
    /// The CPU side of an entry (geometry, bounds, rig): safe to run on any thread.
    static Status make(const MeshRenderer& mr, Entry& e);
    Entry* insert(const std::string& key, std::unique_ptr<Entry> e);
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    std::unordered_map<const Entry*, MeshId> cpuIds_;
    MeshId lastCpuId_ = 0;  // CPU ids are never reused, though released entries leave the table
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
    /// Dynamic renderers whose world placement was read this frame (the rest had not moved).
    std::uint32_t dynamicReads = 0;
    /// Static renderers that moved after registration and were drawn as dynamic from this frame.
    std::uint32_t staticsMadeDynamic = 0;
    bool haveCamera = false;
};

/// The retained render scene of one world. Render components register while they are live (see
/// RenderComponent): their mesh is interned in the MeshLibrary and their material in the
/// MaterialTable once, at registration. Each frame `build` refills `scene` (reusing its storage)
/// from the live dynamic renderers, glows, cameras and lights only; static renderers are captured
/// with their placement at registration and read again only if their object moves, so a frame
/// costs the same however big the city is. A dynamic renderer's world matrix is re-read only on
/// frames after its transform (or an ancestor) changed. A static renderer moved before the first
/// frame after its registration is re-batched where it now is; one moved later leaves the static
/// set and is drawn as a dynamic one from then on (the batches are rebuilt once).
/// `staticsChanged` reports a change of the static set for buildBatches.
/// Bad mesh parameters are logged once per object and the renderer is not drawn.
class WorldSceneBuilder : private TransformWatcher {
  public:
    WorldSceneBuilder() = default;
    WorldSceneBuilder(const WorldSceneBuilder&) = delete;
    WorldSceneBuilder& operator=(const WorldSceneBuilder&) = delete;
    ~WorldSceneBuilder();

    /// Registers every live render component of `world` and receives the later changes; build()
    /// attaches on first use. A builder serves one world.
    void attach(World& world);
    /// Builds ahead, in bulk, the meshes of the moving renderers under `roots` that will go live
    /// when they activate (see System::onSceneBuilt). Static renderers' meshes are built when
    /// their batches are first merged (buildBatches), and not at all when the batches are read
    /// back from a StaticBatchCache.
    void prebuild(const std::vector<std::shared_ptr<GameObject>>& roots);
    void build(World& world, Scene3D& scene);
    /// True when the static renderers changed since the last build that reported it.
    bool staticsChanged() const { return staticsChanged_; }
    /// Takes the pending change of the static set (for building batches outside build()).
    bool takeStaticsChange();
    /// The city's batches. 120 m cells: with a 30-car level's moving items the view stays within
    /// its draw-call budget, at the cost of a coarser cull (more triangles a drawn batch). Builds
    /// the static meshes not built yet (on several threads).
    std::vector<StaticBatch> buildBatches(float cellSize = 120.f);
    /// A key naming what buildBatches(cellSize) would make from the static renderers as they are
    /// now (their meshes, placements, materials and tints, in order), computed without building
    /// any mesh; the key of a StaticBatchCache entry.
    std::uint64_t staticsKey(float cellSize = 120.f) const;
    std::size_t staticCount() const { return statics_.size(); }
    MeshLibrary& meshes() { return meshes_; }
    MaterialTable& materials() { return materials_; }
    const WorldFrameStats& stats() const { return stats_; }

    /// The builder attached to `world`, if any (render components look it up when they go live).
    static WorldSceneBuilder* of(const World& world);
    void add(RenderComponent& c);
    /// `dying`: `c` is being destroyed, and its object's component list may be mid-destruction.
    void remove(RenderComponent& c, bool dying = false);

  private:
    /// A "route_arrows" renderer: its mesh (one guide arrow) copied to each child of its object
    /// as one mesh, drawn in one call. The row is uploaded once, on its first draw; the vertex
    /// shader scrolls every copy's chevrons by the texture offset, so scrolling uploads nothing.
    struct ArrowRow {
        MeshLibrary::Entry* mesh = nullptr;  // owned by the library under `key`
        std::string key;
        Aabb bounds;
        bool placed = false;
    };
    struct Dynamic {
        MeshRenderer* renderer;
        const MeshLibrary::Entry* mesh;
        Material material;  // as last interned
        MaterialId materialId;
        Ref<Animator> animator;  // person meshes only
        std::shared_ptr<ArrowRow> row;
        // The placement as last read, and the transform's worldVersion() it was read at.
        glm::mat4 model{1};
        Aabb worldBounds;
        std::uint64_t seenVersion = ~std::uint64_t(0);
    };
    void addDynamic(MeshRenderer& mr, const MeshLibrary::Entry& e);
    void placeRow(Dynamic& d, const MeshLibrary::Entry& arrow);
    void gatherSpots(Scene3D& scene) const;
    /// Spray emitters at a vehicle's back wheels while it rolls forward on a wet road.
    static void addSpray(const procedural::VehicleRig& rig, const glm::mat4& model, float speed,
                         Scene3D& scene);
    void transformMoved(GameObject& go) override;
    /// Settles the statics noted as moved; returns how many left the static set for the dynamic one.
    std::uint32_t takeMovedStatics();
    /// Drops `c`'s pending move, and the watch on its object once no static of ours is left there
    /// (`dying`: at once, without looking at the object's other components).
    void forgetStatic(MeshRenderer& c, bool dying);
    enum List : std::uint8_t { kDynamic, kStatic, kCameras, kLights, kSettings, kGlows, kSpots, kLists };

    const World* world_ = nullptr;
    MeshLibrary meshes_;
    MaterialTable materials_;
    std::vector<Dynamic> dynamic_;
    struct StaticRef {
        MeshRenderer* renderer;
        const MeshLibrary::Entry* mesh;  // null until built (see resolveStatics)
        std::uint64_t since;             // builds_ when it registered
        std::string key;                 // the renderer's meshKey(), once its mesh is needed
    };
    /// Builds the meshes of static renderers that have none yet and points their instances at them.
    void resolveStatics();
    /// The mesh entry of static `i`, built now if need be (null if it cannot be built).
    const MeshLibrary::Entry* staticMesh(std::uint32_t i);
    std::vector<StaticRef> staticRenderers_;  // parallel to statics_
    std::vector<StaticInstance> statics_;
    std::vector<RenderComponent*> cameras_, lights_, settings_, glows_, spots_;
    std::vector<RenderComponent*> unlisted_;   // registered, but their mesh could not be built
    std::vector<MeshRenderer*> movedStatics_;  // statics whose object moved since the last build
    std::vector<MeshRenderer*> movedScratch_;
    std::uint64_t builds_ = 0;
    std::vector<glm::mat4> parts_;
    bool staticsDirty_ = false;
    bool staticsChanged_ = false;
    std::unordered_map<std::uint64_t, bool> reported_;
    WorldFrameStats stats_;
};

/// Draws the world in the render phase: the 3D scene through the active camera, then the UI.
class RenderSystem : public System {
  public:
    /// `window` may be null (headless): frames are then prepared but not drawn. With a window,
    /// a frame is drawn into its back buffer; the caller presents it (Window::present).
    RenderSystem(Window* window, std::unique_ptr<Renderer> renderer, std::unique_ptr<Font> font);
    /// Opens the default font and, with a window, the renderer; or the reason one cannot open.
    static Result<std::shared_ptr<RenderSystem>> create(Window* window);

    void onRender(World& world) override;
    void onSceneBuilt(World& world, Scene& next) override;
    void onSceneLoaded(World& world) override;
    void onSceneUnload(World& world) override;

    /// Saves the next drawn frame (at `scale` times its size) to `path`; fails with the reason
    /// when there is nothing to draw with or the file cannot be written.
    Status screenshot(World& world, const std::string& path, int scale);

    /// The canvas for the current window size (reference 1280x720, height-matched).
    render::Canvas canvas() const;
    /// The UI as last drawn (for pointer routing between frames). Headless, the layout is made
    /// when first asked for after a frame, so frames nobody points at lay nothing out.
    const std::vector<UiElement>& uiElements() const;
    UiHit hitTest(glm::vec2 canvasPoint) const { return render::hitTest(uiElements(), canvasPoint); }

    Renderer* renderer() const { return renderer_.get(); }
    Font& font() { return *font_; }
    const FrameStats& frameStats() const;
    WorldSceneBuilder& builder() { return builder_; }
    /// Where the city's merged batches are kept between runs (one file a scene, see
    /// StaticBatchCache); empty (the default) keeps none.
    void setBatchCacheFolder(std::filesystem::path folder) {
        batchCache_ = StaticBatchCache(std::move(folder));
    }
    /// Pixel size frames are drawn at (window drawable, or the offscreen size).
    glm::ivec2 pixelSize() const;
    void setPixelSize(glm::ivec2 px) { pixelOverride_ = px; }
    /// The screen's unsafe edges in pixels (left, top, right, bottom) and its density (pixels per
    /// inch), for the UI's layout: see render::Canvas.
    void setScreenShape(glm::vec4 safeInsets, float dpi) { safeInsets_ = safeInsets, dpi_ = dpi; }

  private:
    void prepare(World& world);
    /// Merges and uploads the static batches when the static set changed; `scene` names the
    /// cache entry to read them from or store them in (empty: no cache).
    void uploadStatics(std::string_view scene = {});
    Window* window_;
    World* world_ = nullptr;  // the world of the last frame (for the headless layout)
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<Font> font_;
    WorldSceneBuilder builder_;
    StaticBatchCache batchCache_;
    Scene3D scene_;
    UiDrawList uiList_;
    mutable std::vector<UiElement> ui_;
    mutable bool uiStale_ = false;
    glm::ivec2 pixelOverride_{0};
    glm::vec4 safeInsets_{0};
    float dpi_ = 160;
    FrameStats noStats_;
};

}  // namespace engine::render
