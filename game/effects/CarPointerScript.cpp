/*
 * Start resolves the chosen bus once, from the stored preference, and update then copies its
 * placement to this object every frame. While SelectedCar is empty, update does nothing.
 */
#include "game/effects/CarPointerScript.hpp"

#include <fmt/format.h>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void CarPointerScript::start() {
    auto* cars = find("Cars");
    if (!cars) {
        engine::Log::engine("CarPointerScript: the scene has no object \"Cars\"; the pointer stays put");
        return;
    }
    CarsParent = cars->ref();
    int bus = readPref(world(), keys::SelectedBus);
    // The stored number counts from 1 and children from 0, so 3 picks child 2; the test keeps 0
    // and below from becoming a negative index.
    if (auto* car = bus >= 1 ? cars->child(bus - 1) : nullptr)
        SelectedCar = car->ref();
    else
        engine::Log::engine(
            fmt::format("CarPointerScript: \"Cars\" has no bus {}; the pointer stays put", bus));
}

void CarPointerScript::update() {
    auto* car = SelectedCar.get();
    if (!car) return;
    auto& t = transform();
    auto bus = car->transform().position();
    t.setPosition({bus.x, t.position().y, bus.z});
    // Only the heading comes from the bus. The pointer keeps its own x angle, and z is held at 90
    // degrees.
    t.setEulerAngles({t.eulerAngles().x, car->transform().eulerAngles().y, 90.f});
}

void CarPointerScript::Reflect(engine::TypeBuilder<CarPointerScript>& t) {
    t.field("CarsParent", &CarPointerScript::CarsParent).field("SelectedCar", &CarPointerScript::SelectedCar);
}

}  // namespace game
