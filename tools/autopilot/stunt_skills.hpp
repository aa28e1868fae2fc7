#pragma once
// What the autopilot knows about stunt courses, learnt as a player learns them: a ramp is taken at
// full throttle with the nitro held, slow motion changes nothing (keep the foot down until the
// bus is back on its wheels), the finish pad is where the line ends, and a bus on its side or
// stuck goes back on its wheels through the HUD's reset control. It looks only at what the player
// sees (the ramps' volumes, the bus, the time scale) and acts only through the controls.
#include <functional>
#include <vector>

#include "engine/core/world.hpp"
#include "engine/physics/vehicle_controller.hpp"

namespace tools {

class StuntSkills {
  public:
    /// Looking this far ahead for a ramp, metres along the route.
    float rampLookahead = 260;
    /// Speed the bus must hold into a ramp; full throttle and nitro below it, m/s.
    float rampSpeed = 30;
    /// Seconds of scaled time on its side or stuck before the reset control is pressed.
    float resetAfter = 2;

    /// Picks the stunt volumes out of the loaded scene.
    void refresh(engine::World& w);
    /// The scene is a stunt course.
    bool active() const { return !volumes_.empty(); }

    struct Advice {
        float targetSpeed;   ///< m/s to hold
        bool nitro = false;  ///< hold the nitro button
        bool reset = false;  ///< press the reset control now
        bool fullThrottle = false;
    };
    /// `target` is the speed the road asks for at `progress` metres along the route; `along`
    /// gives a point's distance along the route; `nextCorner` the distance to the next corner.
    Advice advise(engine::World& w, engine::VehicleController& bus, float progress, float target,
                  float nextCorner, const std::function<float(engine::Vec3)>& along);

  private:
    std::vector<engine::Ref<engine::GameObject>> volumes_;
    float troubleTime_ = 0;  // scaled seconds on its side or stuck
};

}  // namespace tools
