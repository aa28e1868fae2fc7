/*
 * Turns each wheel that is set by a small angle every update, in proportion to the frame time.
 */
#include "game/missions/wheelrotation.hpp"

namespace game {

void wheelrotation::update() {
    const float rad = glm::radians(kDegreesPerSecond * time().deltaTime);
    const engine::Quat turn = glm::angleAxis(rad, engine::Vec3(1, 0, 0));
    // Multiplying on the right applies the turn in the wheel's own frame; a 0.02 s frame adds 20
    // degrees. Normalizing keeps rounding errors from building up over many frames.
    for (auto* w : {&wheelFR, &wheelFL, &wheelRR, &wheelRL})
        if (auto* g = w->get())
            g->transform().setLocalRotation(glm::normalize(g->transform().localRotation() * turn));
}

void wheelrotation::Reflect(engine::TypeBuilder<wheelrotation>& t) {
    t.field("wheelFR", &wheelrotation::wheelFR)
        .field("wheelFL", &wheelrotation::wheelFL)
        .field("wheelRR", &wheelrotation::wheelRR)
        .field("wheelRL", &wheelrotation::wheelRL);
}

}  // namespace game
