/*
 * Looks up the quad's renderer once, then moves its texture every frame.
 */
#include "game/effects/Arrow.hpp"

namespace game {

void Arrow::start() {
    if (auto* q = quadObject.get())
        if (auto* r = q->getComponent<engine::render::MeshRenderer>())
            quadRenderer = r->ref<engine::render::MeshRenderer>();
}

void Arrow::update() {
    auto* r = quadRenderer.get();
    if (!r) return;
    // Derived from total time, not added up per frame, so frame rate causes no drift: 3 seconds at
    // -0.5 gives -1.5.
    r->textureOffset = {float(time().time * scrollSpeed), 0.f};
}

void Arrow::Reflect(engine::TypeBuilder<Arrow>& t) {
    t.field("quadObject", &Arrow::quadObject)
        .field("quadRenderer", &Arrow::quadRenderer)
        .field("scrollSpeed", &Arrow::scrollSpeed);
}

}  // namespace game
