/*
 * Runs an endless green-then-red cycle in a coroutine begun by start(). Each change goes through
 * show(), which keeps the red flag, the holder's collider and the two lamps in step.
 */
#include "game/missions/TrafficSignal.hpp"

#include "game/level/LevelServices.hpp"

namespace game {

void TrafficSignal::start() {
    show(false);
    StartCoroutine(Cycle());
}

engine::Co TrafficSignal::Cycle() {
    // With the default times the first red starts at 8 s and ends at 14 s; an offset of 3 moves
    // these to 11 s and 17 s.
    if (offset > 0) co_await engine::WaitSeconds{offset};
    for (;;) {
        co_await engine::WaitSeconds{greenSeconds};
        show(true);
        co_await engine::WaitSeconds{redSeconds};
        show(false);
    }
}

void TrafficSignal::show(bool red) {
    red_ = red;
    if (auto* c = holder.get()) c->setEnabled(red);
    level::setActive(redLamp, red);
    level::setActive(greenLamp, !red);
}

void TrafficSignal::Reflect(engine::TypeBuilder<TrafficSignal>& t) {
    t.field("holder", &TrafficSignal::holder)
        .field("redLamp", &TrafficSignal::redLamp)
        .field("greenLamp", &TrafficSignal::greenLamp)
        .field("redSeconds", &TrafficSignal::redSeconds)
        .field("greenSeconds", &TrafficSignal::greenSeconds)
        .field("offset", &TrafficSignal::offset)
        .validate([](const TrafficSignal& s) -> std::string {
            // The negated comparison also rejects NaN, which a plain `<= 0` test would let
            // through.
            if (!(s.redSeconds > 0) || !(s.greenSeconds > 0))
                return "redSeconds and greenSeconds must be positive";
            if (!(s.offset >= 0)) return "offset must not be negative";
            return {};
        });
}

}  // namespace game
