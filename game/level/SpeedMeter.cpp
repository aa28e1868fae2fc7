/*
 * Polls the stored bus speed and turns it into a number and a needle angle.
 */
#include "game/level/SpeedMeter.hpp"

#include <cmath>

#include "engine/platform/pref_store.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void SpeedMeter::update() {
    float stored = readPref(world(), keys::BusSpeed);
    // The stored speed is signed; the absolute value makes reversing read like driving forward.
    BusSpeed = std::fabs(stored * 3);
    if (auto* t = busSpeedText.get()) t->text = std::to_string(int(BusSpeed));
    // With the defaults, 20 m/s gives 60 units and 60 / 100 * -160 * 0.5 = -48 degrees.
    finalAngle = BusSpeed / maxSpeed * maxAngle * 0.5f;
    if (auto* n = needle.get()) n->transform().setLocalEulerAngles({0, 0, finalAngle});
}

void SpeedMeter::Reflect(engine::TypeBuilder<SpeedMeter>& t) {
    t.field("BusSpeed", &SpeedMeter::BusSpeed)
        .field("maxSpeed", &SpeedMeter::maxSpeed)
        .field("maxAngle", &SpeedMeter::maxAngle)
        .field("finalAngle", &SpeedMeter::finalAngle)
        .field("busSpeedText", &SpeedMeter::busSpeedText)
        .field("needle", &SpeedMeter::needle);
}

}  // namespace game
