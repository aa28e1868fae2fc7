#pragma once
// The vehicle package's manager: a list of vehicle controllers of which one is current. Switching a
// vehicle on gives it control and its engine sound and points the follow camera at it.
#include <functional>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/vehicle_controller.hpp"

namespace engine {

class VehicleManager : public Component {
  public:
    static constexpr std::string_view kTypeName = "VehicleManager";

    std::vector<Ref<VehicleController>> vehicles;  ///< may hold empty entries
    int defaultVehicle = 0;
    Ref<FollowCamera> followCamera;  ///< empty: the scene's single FollowCamera, looked up when needed
    /// The object of the current vehicle that the camera follows, by child name (e.g. a camera
    /// pivot "com"); empty or not found: the vehicle's own object.
    std::string cameraTargetChild;

    VehicleController* currentVehicle() const { return current_.get(); }
    int currentVehicleIndex() const { return currentIndex_; }

    /// Switches a vehicle off: no control, no engine sound; the camera stops following it.
    void SwitchOff(VehicleController* v);
    /// Switches a vehicle on: control, engine sound, and the camera follows it.
    void SwitchOn(VehicleController* v);
    /// Makes vehicles[index] current: the current one is switched off and forgotten, the new one
    /// is switched on. An index outside the list changes nothing.
    void SelectVehicle(int index);
    /// Switches every vehicle in the list off and forgets the current one.
    void SwitchAllOff();

    /// Called after the current vehicle changed (the game points its input adapter there).
    std::function<void(VehicleController*)> onVehicleChanged;

    static void Reflect(TypeBuilder<VehicleManager>& t);

  private:
    FollowCamera* camera() const;
    Ref<VehicleController> current_;
    int currentIndex_ = -1;
};

}  // namespace engine
