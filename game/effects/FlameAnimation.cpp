/*
 * Start launches one endless coroutine that shows the image, steps it through the four sprites and
 * hides it again.
 */
#include "game/effects/FlameAnimation.hpp"

namespace game {

void FlameAnimation::start() {
    // Replaces whatever the reflected field held before. Inside this class the field also hides
    // the inherited time() call.
    time = 0.03f;
    StartCoroutine(Play());
}

engine::Co FlameAnimation::Play() {
    for (;;) {
        co_await engine::WaitSeconds{time};
        // The reference is resolved again after each wait, because the image may have gone while
        // the coroutine was suspended.
        if (auto* img = Flame.get()) img->setEnabled(true);
        for (auto* picture : {&flame1, &flame2, &flame3, &flame4}) {
            if (auto* img = Flame.get()) img->sprite = *picture;
            co_await engine::WaitSeconds{time};
        }
        if (auto* img = Flame.get()) img->setEnabled(false);
    }
}

void FlameAnimation::Reflect(engine::TypeBuilder<FlameAnimation>& t) {
    t.field("flame1", &FlameAnimation::flame1)
        .field("flame2", &FlameAnimation::flame2)
        .field("flame3", &FlameAnimation::flame3)
        .field("flame4", &FlameAnimation::flame4)
        .field("Flame", &FlameAnimation::Flame)
        .field("time", &FlameAnimation::time);
}

}  // namespace game
