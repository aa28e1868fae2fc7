/*
 * Hands control and the follow camera from one vehicle to the next. SelectVehicle switches the old
 * vehicle off before the new one on, so the camera lets go of its old target before it gets the
 * new one. Calling SwitchOn or SwitchOff alone leaves the recorded selection untouched.
 */
#include "engine/physics/vehicle_manager.hpp"

namespace engine {

FollowCamera* VehicleManager::camera() const {
    if (auto* c = followCamera.get()) return c;
    return world().findObjectOfType<FollowCamera>(true);
}

void VehicleManager::SwitchOff(VehicleController* v) {
    if (!v) return;
    v->setOn(false);
    if (FollowCamera* cam = camera()) {
        GameObject* t = cam->target.get();
        // The target may be a child of the vehicle, as SwitchOn can set it, so the parents are
        // searched too; a camera following something else keeps its target.
        for (GameObject* g = t; g; g = g->parent())
            if (g == &v->gameObject()) {
                cam->clearTarget();
                break;
            }
    }
}

void VehicleManager::SwitchOn(VehicleController* v) {
    if (!v) return;
    v->setOn(true);
    if (FollowCamera* cam = camera()) {
        GameObject* t = &v->gameObject();
        // With an empty name, or when no such child is found, the camera follows the vehicle
        // itself.
        if (!cameraTargetChild.empty())
            if (GameObject* c = t->find(cameraTargetChild)) t = c;
        cam->setTarget(t);
    }
}

void VehicleManager::SwitchAllOff() {
    for (auto& r : vehicles) SwitchOff(r.get());
    current_.reset();
    currentIndex_ = -1;
}

void VehicleManager::SelectVehicle(int index) {
    if (index < 0 || index >= int(vehicles.size())) return;
    if (VehicleController* old = current_.get()) SwitchOff(old);
    // Cleared before the new slot is looked at, so choosing an empty slot ends with nothing
    // selected, index -1 and no callback.
    current_.reset();
    currentIndex_ = -1;
    VehicleController* v = vehicles[std::size_t(index)].get();
    if (!v) return;
    current_ = vehicles[std::size_t(index)];
    currentIndex_ = index;
    SwitchOn(v);
    if (onVehicleChanged) onVehicleChanged(v);
}

void VehicleManager::Reflect(TypeBuilder<VehicleManager>& t) {
    t.field("vehicles", &VehicleManager::vehicles)
        .field("defaultVehicle", &VehicleManager::defaultVehicle)
        .field("followCamera", &VehicleManager::followCamera)
        .field("cameraTargetChild", &VehicleManager::cameraTargetChild)
        .field("currentVehicle", &VehicleManager::current_)
        .field("currentVehicleIndex", &VehicleManager::currentIndex_)
        .op("SelectVehicle", &VehicleManager::SelectVehicle)
        .op("SwitchAllOff", &VehicleManager::SwitchAllOff);
}

}  // namespace engine
