#pragma once
// The last stop of a level: like an intermediate stop (StopBay), but the door opens by itself
// 1.5 s after the bay activates and the passenger's arrival completes the level.
#include "game/missions/StopBay.hpp"

namespace game {

class FinalPositionScript : public StopBay {
  public:
    static constexpr std::string_view kTypeName = "FinalPositionScript";
    /// The final stop's passengers, switched off until the door opens.
    engine::Ref<engine::GameObject> Characters;

    static inline int PassengerCount = 0;

    /// Seconds of scaled time between activation and the door opening.
    static constexpr float kDoorDelay = 1.5f;

    void DoorOpenButtonClicked();

    static void Reflect(engine::TypeBuilder<FinalPositionScript>& t);

  private:
    int& passengerCount() override { return PassengerCount; }
    void activated() override;
    void passengerArrived() override;
};

}  // namespace game
