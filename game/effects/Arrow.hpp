#pragma once
// A scrolling guide arrow: the arrow texture on `quadObject` slides along its horizontal axis at
// `scrollSpeed` texture widths per second of game time, without bound (the texture repeats). The
// offset lives on the quad's renderer (MeshRenderer::textureOffset), which draws it.
#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class Arrow : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "Arrow";
    engine::Ref<engine::GameObject> quadObject;
    engine::Ref<engine::render::MeshRenderer> quadRenderer;  // taken at start
    float scrollSpeed = -0.5f;

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<Arrow>& t);
};

}  // namespace game
