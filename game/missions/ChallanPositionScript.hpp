#pragma once
// The spot where the driver on foot ("challan") issues the traffic fine: entering it hides the
// walking joystick and opens the fine dialog, once per entry. The dialog's OK is handled by
// ExitCarScript, which closes it here through DialougeBoxFalse.
#include "engine/core/behaviour.hpp"

namespace game {

class ChallanPositionScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ChallanPositionScript";
    engine::Ref<engine::GameObject> challandialouge;
    engine::Ref<engine::GameObject> passengercharacter;
    engine::Ref<engine::GameObject> parkingpath;

    void DialougeBoxFalse();

    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<ChallanPositionScript>& t);
};

}  // namespace game
