#pragma once
// A scrolling guide arrow: the arrow texture on `quadObject` slides along its horizontal axis at
// `scrollSpeed` texture widths per second of game time, without bound (the texture repeats).
#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class Arrow : public engine::Behaviour {
public:
    static constexpr std::string_view kTypeName = "Arrow";
    engine::Ref<engine::GameObject> quadObject;
    engine::Ref<engine::render::MeshRenderer> quadRenderer;  // taken at start
    float scrollSpeed = -0.5f;
    /// Main texture offset of the quad's own material instance, in texture widths.
    engine::Vec2 mainTextureOffset{0, 0};

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<Arrow>& t);
};

}  // namespace game
