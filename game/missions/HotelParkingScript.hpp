#pragma once
// The hotel's drop-off bay. Holding the bus ("sitcar") inside fills the gauge in 1 s of scaled
// time; a full gauge freezes the driven bus, shows the exit button, the hotel dialog and the path
// to the valet. Any collider leaving empties the gauge and shows the hotel path again. The
// dialog's OK switches on the valet's pointer and the valet spot's trigger.
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class ParkingboyScript;

class HotelParkingScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "HotelParkingScript";
    engine::Ref<engine::Image> parkingimage;
    /// The bodies of the buses, entry n - 1 for bus n.
    std::vector<engine::Ref<engine::Rigidbody>> car;
    engine::Ref<engine::GameObject> parkingimageobject;
    engine::Ref<engine::GameObject> exitcarbutton;
    engine::Ref<engine::GameObject> hotelparkingpath;
    engine::Ref<engine::GameObject> hotelparkingobjectivedialouge;
    engine::Ref<engine::GameObject> parkingboypath;
    /// The HUD's mission hint; once the bus is parked at the door it reads `parkedHint`
    /// (the drive-to-the-door text no longer applies). Optional.
    engine::Ref<engine::Text> hint;
    std::string parkedHint;

    bool isParked() const { return isparkingtrue; }

    void PlayerParkingPostionTransform();
    void OKhotelparkingobjectivedialougeclicked();

    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<HotelParkingScript>& t);

  private:
    bool isparkingtrue = false;
};

}  // namespace game
