#pragma once
// Steps both kinds of passenger stop share.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game::missions {

/// Stores children 0..3 of "Cars" into entries 0..3 of `buses` (growing it when shorter).
void takeBuses(engine::World& w, std::vector<engine::Ref<engine::GameObject>>& buses);

/// Snaps every bus to the bay (the bay's x and z, the bus's own height, the bay's rotation) and
/// freezes it, or releases every bus back to physics.
void freezeBuses(const std::vector<engine::Ref<engine::GameObject>>& buses, const engine::Transform* bay,
                 bool freeze);

/// The first passenger of the bay's child "Characters" starts walking.
void startFirstPassengerWalk(engine::GameObject& bay);

/// The gauge shows on entering; leaving empties and hides it.
inline void showGauge(const engine::Ref<engine::Image>& gauge, bool inside) {
    auto* img = gauge.get();
    if (!img) return;
    if (!inside) img->setFillAmount(0);
    img->gameObject().setActive(inside);
}

/// The object whose collider touched a volume is the player's bus.
inline bool isPlayer(const engine::Component& collider) { return collider.gameObject().tag() == "Player"; }

}  // namespace game::missions
