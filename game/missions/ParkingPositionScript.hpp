#pragma once
// An intermediate passenger stop (see StopBay for the hold and the activation): once activated,
// the door button comes on. The door button lets the first waiting passenger walk; when one
// passenger has reached the bus the stop hands control back, switches on the next bay and
// removes itself.
//
// Expected beneath the bay: child 0 the ground marker, a child "arrow", a child "Characters"
// whose first child is the passenger (PathFollower disabled until the door opens).
#include "game/missions/StopBay.hpp"

namespace game {

class ParkingPositionScript : public StopBay {
  public:
    static constexpr std::string_view kTypeName = "ParkingPositionScript";
    engine::Ref<engine::GameObject> OpenGateButton;
    engine::Ref<engine::GameObject> FinalPosition;  ///< the next bay

    /// Passengers that reached the bus at the current intermediate stop (shared by all of them).
    static inline int PassengerCount = 0;

    void DoorOpenButtonClicked();

    static void Reflect(engine::TypeBuilder<ParkingPositionScript>& t);

  private:
    int& passengerCount() override { return PassengerCount; }
    void activated() override;
    void passengerArrived() override;
};

}  // namespace game
