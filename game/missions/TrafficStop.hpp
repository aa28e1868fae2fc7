#pragma once
// On a traffic car that the player can stop. When the bus ("sitcar") comes up to the car's
// trigger volume the car halts and the stop-car button shows; pressing it shows the pull-over path
// under the last car approached and sends the driver out on foot. The bus moving away releases
// the car. The car carries a PathFollower and a wheelrotation, and beneath it a child
// "parking pathParent" whose first child is the pull-over path.
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class TrafficStop : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "TrafficStop";
    engine::Ref<engine::GameObject> stopcarButton;
    engine::Ref<engine::Image> stopcarbuttonimage;
    engine::Ref<engine::GameObject> parkingpath;
    /// The car whose wheels this stop controls; set to its own object when the bus comes up.
    engine::Ref<engine::GameObject> car;

    /// The traffic car the bus came up to most recently (one value for every traffic stop).
    static inline engine::Ref<engine::GameObject> TrafficCar;

    void StopCarClicked();
    void WheelRotationFalse();
    void WheelRotationTrue();

    void start() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<TrafficStop>& t);

  private:
    void setWheels(bool spinning);
};

}  // namespace game
