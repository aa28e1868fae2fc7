#pragma once
// An intermediate passenger stop: a trigger volume on the road. Holding the bus ("Player") inside
// fills the parking gauge in one second of scaled time; a full gauge activates the bay once: the
// buses snap to the bay and freeze, the parking camera and the door button come on. The door
// button lets the first waiting passenger walk; when one passenger has reached the bus the stop
// hands control back, switches on the next bay and removes itself.
//
// Expected beneath the bay: child 0 the ground marker, a child "arrow", a child "Characters"
// whose first child is the passenger (PathFollower disabled until the door opens).
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class ParkingPositionScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ParkingPositionScript";
    bool isInParkingPosition = false;
    bool isReadyTostartParking = false;  ///< activated; set once, never cleared
    engine::Ref<engine::Image> parkingImage;
    engine::Ref<engine::GameObject> MainCamera;
    engine::Ref<engine::GameObject> ParkingCamera;
    /// The level's buses; entries 0 to 3 are filled from "Cars" when the bay starts.
    std::vector<engine::Ref<engine::GameObject>> Buses;
    engine::Ref<engine::GameObject> OpenGateButton;
    bool isPassengerIsInTheBus = false;
    engine::Ref<engine::GameObject> FinalPosition;  ///< the next bay

    /// Passengers that reached the bus at the current intermediate stop (shared by all of them).
    static inline int PassengerCount = 0;

    void DoorOpenButtonClicked();

    void start() override;
    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<ParkingPositionScript>& t);

  private:
    void activate();
    void finish();
};

}  // namespace game
