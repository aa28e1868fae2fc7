#pragma once
// Getting back into the bus: a trigger volume carried by the walker. The bus ("sitcar") coming
// into it shows the enter button; any collider staying keeps it shown and any leaving hides it.
// The enter button puts the camera back on the driven bus's pivot, restores the driving buttons
// and frees the buses.
#include <vector>

#include "engine/core/behaviour.hpp"

namespace game {

class PlayerSitInCar : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PlayerSitInCar";
    /// Camera pivots of the buses, entry n - 1 for bus n.
    std::vector<engine::Ref<engine::GameObject>> carCom;
    engine::Ref<engine::GameObject> player;
    engine::Ref<engine::GameObject> enterCarButton;
    engine::Ref<engine::GameObject> joystick;
    engine::Ref<engine::GameObject> exitButton;

    void EnterButtonClicked();

    void onTriggerEnter(engine::Component& other) override;
    void onTriggerStay(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<PlayerSitInCar>& t);
};

}  // namespace game
