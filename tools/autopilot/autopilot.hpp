#pragma once
// The autopilot: a player that drives a passenger-stop level through the game's own controls. It
// presses the objective's OK, follows the route in the left lane, holds the bus in each bay until
// the gauge fills, presses the door button, resumes a paused game, and reports "complete" or
// "fail" once the result dialog shows. It reads what a player sees (where the bus, the route and
// the next bay are) and acts only through the input adapter's race and steer values, the
// steering wheel's pointer handlers and the HUD's buttons; it never moves a bus or calls a
// mission's operations.
//
// It is a World system: once started, it looks and acts in every frame's input phase.
#include <string>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"
#include "tools/autopilot/mission_skills.hpp"
#include "tools/autopilot/stunt_skills.hpp"

namespace game {
class GameplayScript;
class VehicleStandardInput;
class SteeringWheel;
class ParkingPositionScript;
class FinalPositionScript;
}  // namespace game

namespace tools {

class Autopilot : public engine::System {
  public:
    /// Cruising speed on straight road, m/s.
    float cruiseSpeed = 13.f;
    /// Speed through a corner, m/s.
    float cornerSpeed = 5.5f;
    /// Planned braking, m/s^2 (the bus brakes at up to 6).
    float comfortableDeceleration = 2.f;
    /// Traffic stops, the fine on foot and the hotel valet (its `danceYes` answers the dance).
    MissionSkills missions;

    /// Starts driving the loaded level (and any level loaded later). Returns "" or why it cannot.
    std::string start();
    void stop();
    /// "" while driving, "complete" or "fail" once the level has ended.
    const std::string& result() const { return result_; }
    bool running() const { return running_; }
    /// What the autopilot saw wrong on the HUD along the drive ("" when nothing): a bay's
    /// "hold the bus" caption with no bay filling, or a caption showing beside a dialog.
    const std::string& hudProblem() const { return hudProblem_; }
    /// Scaled seconds from the objective's OK to the result dialog.
    double drivingSeconds() const { return endTime_ - startTime_; }

    void onInput(engine::World& w) override;

  private:
    struct Scene;  // what the autopilot has picked out of the current scene
    bool refresh(engine::World& w);
    void drive(engine::World& w, float steer, float race);
    void steerWithWheel(game::SteeringWheel& wheel, float steer);
    engine::Button* usableButton(std::string_view op) const;
    bool visible(const engine::Ref<engine::GameObject>& g) const;

    void auditHud(engine::World& w);

    bool running_ = false;
    std::string result_, hudProblem_;
    double startTime_ = 0, endTime_ = 0;
    bool started_ = false;
    long sceneFrame_ = 0;  // frame on which the current level was first seen
    /// Frames a player takes to see a freshly loaded screen before touching it.
    static constexpr long kReactionFrames = 30;

    // Cached per scene; refreshed when the level controller handle goes empty.
    engine::Ref<game::GameplayScript> controller_;
    std::vector<engine::Ref<engine::Button>> buttons_;
    engine::Ref<engine::Component> manager_, input_, wheel_;
    std::vector<engine::Ref<game::ParkingPositionScript>> stops_;
    std::vector<engine::Ref<game::FinalPositionScript>> finals_;
    std::vector<engine::Vec3> route_;
    std::vector<float> routeS_;  // distance along the route at each point
    float progress_ = 0;         // the bus's distance along the route, m
    float wheelTouch_ = 90;      // degrees clockwise from the wheel's top where the finger is
    StuntSkills stunts_;         // ramps, slow motion and resets on stunt courses
    void holdNitro(bool on);
};

}  // namespace tools
