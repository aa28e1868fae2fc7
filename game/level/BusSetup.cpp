/*
 * Awake finds the manager and installs its vehicle-changed callback, so the hook is in place
 * before start fills the list and selects a bus. Each physics step then reads the manager's
 * current vehicle and stores its speed.
 */
#include "game/level/BusSetup.hpp"

#include "game/level/LevelServices.hpp"
#include "game/level/VehicleStandardInput.hpp"

namespace game {

using namespace game::level;

void BusSetup::awake() {
    if (!manager) manager = refTo(getComponent<engine::VehicleManager>());
    if (auto* m = manager.get()) {
        // The callback captures a reference instead of the raw pointer, so a call that comes after
        // this component has gone returns without touching it.
        auto self = ref<BusSetup>();
        m->onVehicleChanged = [self](engine::VehicleController* v) {
            auto* me = self.get();
            if (!me) return;
            if (auto* input = me->getComponent<VehicleStandardInput>()) input->target = refTo(v);
        };
    }
}

void BusSetup::start() {
    auto* m = manager.get();
    if (!m) return;
    (void)find("CarPositions");                   // looked up, not used
    (void)readPref(world(), keys::CurrentLevel);  // read, not used
    if (engine::GameObject* cars = world().findWithTag("Cars")) {
        // The list only grows: with five entries and three children, entries 0 to 2 are
        // overwritten and 3 and 4 stay.
        if (int(m->vehicles.size()) < cars->childCount()) m->vehicles.resize(size_t(cars->childCount()));
        for (int i = 0; i < cars->childCount(); ++i)
            m->vehicles[size_t(i)] = refTo(cars->child(i)->getComponent<engine::VehicleController>());
    }
    // A stored 3 becomes index 2. A stored 0 becomes -1, which fails the range check below, so
    // every listed bus stays switched off.
    m->defaultVehicle = readPref(world(), keys::SelectedBus) - 1;
    for (auto& v : m->vehicles) m->SwitchOff(v.get());
    const int index = m->defaultVehicle;
    const bool valid = index >= 0 && index < int(m->vehicles.size());
    if (valid)
        if (auto* v = m->vehicles[size_t(index)].get()) v->gameObject().setActive(true);
    // SelectVehicle leaves everything as it is for an index outside the list: no bus is driven.
    if (valid) m->SelectVehicle(index);
}

void BusSetup::fixedUpdate() {
    auto* m = manager.get();
    auto* v = m ? m->currentVehicle() : nullptr;
    // Without an active vehicle nothing is written, and the last stored speed remains.
    if (v && v->isActiveAndEnabled()) writePref(world(), keys::BusSpeed, v->speed());
}

void BusSetup::Reflect(engine::TypeBuilder<BusSetup>& t) { t.field("manager", &BusSetup::manager); }

}  // namespace game
