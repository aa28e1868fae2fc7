#pragma once
// The GL renderer: uploads meshes, merged static batches and textures, then draws a Scene3D and a
// UiDrawList. Needs a current GL context (a Window). Uses only what OpenGL ES 3.0 also has.
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/result.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/image.hpp"
#include "engine/render/scene.hpp"
#include "engine/render/ui_draw.hpp"

namespace engine::render {

struct FrameStats {
    std::uint32_t drawCalls = 0;
    std::uint32_t triangles = 0;
    std::uint32_t staticDraws = 0, dynamicDraws = 0, uiDraws = 0;
    std::uint32_t culled = 0;
    bool sceneScaled = false;  // the 3D view was drawn smaller and scaled up (resolution scale)
};

class Renderer {
  public:
    /// Compiles the shaders for the current context, or the reason it cannot.
    static Result<std::unique_ptr<Renderer>> create();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    MeshId addMesh(const MeshData& mesh);
    /// Replaces a mesh's geometry (same id); false for an unknown id.
    bool updateMesh(MeshId id, const MeshData& mesh);
    void removeMesh(MeshId id);
    /// Local bounds of a mesh, empty for an unknown id.
    Aabb meshBounds(MeshId id) const;

    MaterialId addMaterial(const Material& m);
    /// Replaces the material table (index = id; entry 0 should be the default).
    void setMaterials(const std::vector<Material>& all);
    /// Material 0 is the default (white, matte). Unknown ids read as the default.
    const Material& material(MaterialId id) const;

    /// Replaces the static geometry (the city) with these batches. A batch goes to the GPU when
    /// it is first drawn, and those the first frame after the change does not draw follow in the
    /// next one: a level's first picture waits only for the geometry it shows.
    void setStaticBatches(std::vector<StaticBatch> batches);
    /// The same from geometry held elsewhere (a file mapping) that `keep` holds until it is all
    /// sent: no copy of ours is made.
    void setStaticBatches(std::span<const StaticBatchView> batches, std::shared_ptr<const void> keep);
    std::size_t staticBatchCount() const { return statics_.size(); }

    /// Draws into the default framebuffer (the window) at `size` pixels.
    void render(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size);
    /// Draws into an offscreen framebuffer of `size` (multisampled when samples > 1) and reads it back.
    Image renderToImage(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size, int samples = 1);
    /// Reads the default framebuffer after render(), before the window presents it.
    Image readDefaultFramebuffer(glm::ivec2 size);

    /// Links the 3D program now if it is not yet (it is otherwise linked at the first frame that
    /// draws a mesh): a start-up links only what its first frame draws, the rest right after.
    /// False when it cannot be linked (logged once; meshes are then not drawn).
    bool prepareMeshProgram();

    /// Share of the target's pixels the 3D view is drawn at (0.25 .. 1); the UI is always full size.
    void setResolutionScale(float s);
    float resolutionScale() const { return resolutionScale_; }

    const FrameStats& stats() const { return stats_; }
    /// Mesh geometry sent to the GPU since the renderer was made (addMesh, updateMesh, static
    /// batches): a steady frame sends none.
    std::uint64_t meshUploads() const { return meshUploads_; }
    const FramePlan& lastPlan() const { return plan_; }

  private:
    Renderer() = default;
    struct GpuMesh;
    struct Target;
    void draw(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size, unsigned fbo);
    bool lowResTarget(glm::ivec2 size);
    float resolutionScale_ = 1.f;
    std::unique_ptr<Target> lowRes_;  // the scaled-down 3D view
    unsigned texture(const Image& img);
    void drawSprites(const std::vector<SpriteVertex>& v, std::uint32_t first, std::uint32_t count);

    struct Programs;
    std::unique_ptr<Programs> prog_;
    std::vector<std::unique_ptr<GpuMesh>> meshes_;  // index = MeshId - 1
    std::vector<Material> materials_{Material{}};
    std::vector<std::unique_ptr<GpuMesh>> statics_;  // null until sent (see setStaticBatches)
    std::vector<StaticInfo> staticInfo_;
    std::vector<StaticBatchView> pendingStatics_;  // the geometry of the batches not sent yet
    std::shared_ptr<const void> pendingKeep_;      // what holds it
    bool staticsDrawnOnce_ = false;
    /// Sends static batch `i` if it has not been yet.
    void sendStatic(std::uint32_t i);
    struct Tex {
        unsigned id = 0;
        std::uint32_t version = ~0u;
    };
    std::unordered_map<const Image*, Tex> textures_;
    unsigned spriteVao_ = 0, spriteVbo_ = 0;
    std::size_t spriteVboBytes_ = 0;
    std::unique_ptr<Target> target_;
    FramePlan plan_;
    FrameStats stats_;
    bool desktop_ = true;
    std::uint64_t meshUploads_ = 0;
};

}  // namespace engine::render
