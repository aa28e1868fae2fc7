#include "game/effects/BillBoard.hpp"

#include "engine/render/render_components.hpp"

namespace game {

void BillBoard::lateUpdate() {
    // The main camera is the one the scene is drawn through: the live camera of highest depth,
    // the first in scene order on a tie.
    engine::render::Camera* main = nullptr;
    for (auto* c : world().findObjectsOfType<engine::render::Camera>())
        if (c->enabled() && (!main || c->depth > main->depth)) main = c;
    if (main) transform().setRotation(main->transform().rotation());
}

}  // namespace game
