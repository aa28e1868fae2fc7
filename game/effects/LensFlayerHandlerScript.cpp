/*
 * Start launches one endless coroutine that switches the two glows through their references; an
 * empty reference is skipped but its waits still pass, so the rhythm of the other colour is
 * unchanged.
 */
#include "game/effects/LensFlayerHandlerScript.hpp"

namespace game {

namespace {
void light(const engine::Ref<engine::render::Glow>& g, bool on) {
    if (auto* glow = g.get()) glow->setEnabled(on);
}
}  // namespace

void LensFlayerHandlerScript::start() { StartCoroutine(Flash()); }

engine::Co LensFlayerHandlerScript::Flash() {
    // Blue's double flash, then red's, each handing over to the other after its 0.2 s pause.
    for (;;) {
        // Timed from the start of a colour: on at 0 s, off at 0.1, on at 0.2, off at 0.3, and the
        // other colour begins at 0.5.
        for (auto* glow : {&car1BL, &car1RL}) {
            light(*glow, true);
            co_await engine::WaitSeconds{0.1f};
            light(*glow, false);
            co_await engine::WaitSeconds{0.1f};
            light(*glow, true);
            co_await engine::WaitSeconds{0.1f};
            light(*glow, false);
            co_await engine::WaitSeconds{0.2f};
        }
    }
}

void LensFlayerHandlerScript::Reflect(engine::TypeBuilder<LensFlayerHandlerScript>& t) {
    t.field("car1BL", &LensFlayerHandlerScript::car1BL).field("car1RL", &LensFlayerHandlerScript::car1RL);
}

}  // namespace game
