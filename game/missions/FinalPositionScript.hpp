#pragma once
// The last stop of a level: like an intermediate stop, but the door opens by itself 1.5 s after
// the bay activates and the passenger's arrival completes the level.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class FinalPositionScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "FinalPositionScript";
    bool isInParkingPosition = false;
    bool isReadyTostartParking = false;
    engine::Ref<engine::Image> parkingImage;
    engine::Ref<engine::GameObject> MainCamera;
    engine::Ref<engine::GameObject> ParkingCamera;
    std::vector<engine::Ref<engine::GameObject>> Buses;
    bool isPassengerIsInTheBus = false;
    /// The final stop's passengers, switched off until the door opens.
    engine::Ref<engine::GameObject> Characters;

    static inline int PassengerCount = 0;

    /// Seconds of scaled time between activation and the door opening.
    static constexpr float kDoorDelay = 1.5f;

    void DoorOpenButtonClicked();

    void start() override;
    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<FinalPositionScript>& t);

  private:
    void activate();
};

}  // namespace game
