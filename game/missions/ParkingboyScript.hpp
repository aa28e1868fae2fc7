#pragma once
// The valet's spot at the hotel. Its box collider is the meeting trigger, off until the hotel
// dialog's OK. The driver ("parkingboy") arriving opens the valet dialog; its OK plays the key
// handover (the businessman's key for 1.2 s, then the valet's; 3 s in all) and then hands play
// to the valet, who walks to the bus and drives it to the final bay.
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class ParkingboyScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ParkingboyScript";
    static constexpr float kKeySwapSeconds = 1.2f;  ///< the businessman holds the key this long
    static constexpr float kHandoverSeconds = 3;    ///< from the OK to playing as the valet

    engine::Ref<engine::GameObject> fakeparkingboy;
    engine::Ref<engine::GameObject> parkingboyoriginal;
    engine::Ref<engine::GameObject> myplayer;
    engine::Ref<engine::GameObject> parkingboydialouge;
    engine::Ref<engine::GameObject> parkingboycamerapivot;
    engine::Ref<engine::GameObject> parkingboypath;
    engine::Ref<engine::GameObject> finalparkingpath;
    engine::Ref<engine::GameObject> parkingboyoriginalcom;
    engine::Ref<engine::GameObject> arrow;
    engine::Ref<engine::GameObject> parkingcharacters;
    engine::Ref<engine::GameObject> parkingcamera;
    engine::Ref<engine::GameObject> maincamerahandle;
    engine::Ref<engine::GameObject> businessmankey;
    engine::Ref<engine::GameObject> valletboykey;
    /// The HUD's mission hint: hidden while the handover plays, then back reading `valetHint`
    /// (the valet's task) once the player walks as the valet. Optional.
    engine::Ref<engine::Text> hint;
    std::string valetHint;

    void parkingboyokbuttonclicked();
    void parkingboyscripthandler();

    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<ParkingboyScript>& t);

  private:
    engine::Co KeySequence();
};

}  // namespace game
