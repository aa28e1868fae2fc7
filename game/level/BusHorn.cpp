/*
 * Plays the "Horn" source of the vehicle manager's current bus, on the H key or through the
 * reflected HornClicked operation; if the manager, bus, horn object or source is missing, the
 * press does nothing.
 */
#include "game/level/BusHorn.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/core/input.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/vehicle_manager.hpp"

namespace game {

void BusHorn::HornClicked() {
    auto* m = world().findObjectOfType<engine::VehicleManager>();
    auto* bus = m ? m->currentVehicle() : nullptr;
    if (!bus) return;
    if (auto* horn = bus->gameObject().find("Horn"))
        if (auto* a = horn->getComponent<engine::AudioSource>()) a->Play();
}

void BusHorn::update() {
    if (world().input().getKeyDown(engine::Key::H)) HornClicked();
}

void BusHorn::Reflect(engine::TypeBuilder<BusHorn>& t) { t.op("HornClicked", &BusHorn::HornClicked); }

}  // namespace game
