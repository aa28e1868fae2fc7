#pragma once
// The autopilot's city-mission skills, played as a player would through the HUD's buttons, the
// walking joystick and the dialogs: stop the car ahead, walk to the fine spot, confirm the fine,
// answer the dance question; park at the hotel door, confirm, get out, walk to the valet, confirm,
// walk as the valet to the bus, get in and drive to the final bay. It never moves an object or
// calls a mission's operation itself.
#include <functional>
#include <limits>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {
class TrafficStop;
class ExitCarScript;
class ChallanPositionScript;
class HotelParkingScript;
class ParkingboyScript;
class Hotelfinallparking;
}  // namespace game

namespace tools {

class MissionSkills {
  public:
    /// The answer to the dance question.
    bool danceYes = true;

    enum class Act {
        None,     ///< nothing for the missions this frame: drive on
        Brake,    ///< hold the bus still (a button is about to be pressed)
        Handled,  ///< a button was pressed or the walker is being walked: pedals released
    };

    /// Picks the mission objects out of a freshly loaded level.
    void refresh(engine::World& w, const std::vector<engine::Ref<engine::Button>>& buttons);
    /// Looks at the mission state and acts; `busSpeed` is the driven bus's speed, m/s.
    Act act(engine::World& w, float busSpeed);
    /// Where along the route (m) the bus should next stand still for a mission, or +infinity.
    /// `along` maps a world position to its distance along the route.
    float stopAlong(const std::function<float(engine::Vec3)>& along) const;

  private:
    engine::Button* usable(const std::string& op) const;
    bool click(const std::string& op);
    /// Presses `op` once it has been on screen for a player's reaction time; false until then.
    bool pressWhenSeen(engine::World& w, const std::string& op);
    /// Deflects the walking joystick towards `target` (world), or lets it go when null.
    void walkTowards(engine::World& w, const engine::Vec3* target);
    engine::GameObject* walkTarget() const;

    std::vector<engine::Ref<engine::Button>> buttons_;
    std::vector<engine::Ref<game::TrafficStop>> stops_;
    engine::Ref<game::ExitCarScript> exit_;
    engine::Ref<game::ChallanPositionScript> fine_;
    engine::Ref<game::HotelParkingScript> dropOff_;
    engine::Ref<game::ParkingboyScript> valet_;
    engine::Ref<game::Hotelfinallparking> finalBay_;
    engine::Ref<engine::GameObject> firstWalker_;
    bool stickHeld_ = false;
    std::string seenOp_;  // the button being looked at, and since which frame
    long seenSince_ = 0;
    static constexpr long kReactionFrames = 30;
    static constexpr int kFinger = 7;  // pointer id of the thumb on the walking joystick
};

}  // namespace tools
