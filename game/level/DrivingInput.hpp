#pragma once
// What the keyboard and the gamepad ask of a level in one frame, already through the gate: a
// value is only ever non-zero while the on-screen control it stands for is live, i.e. the level
// has been started by its objective dialog, it is neither paused nor over, and the control itself
// is on screen and usable (the pedals for driving, the steering buttons or wheel for steering,
// the nitro, reset and camera buttons for theirs). Touch needs no gate of its own: a finger only
// reaches what is drawn. One value per frame, so a replay can record and feed it back.
#include "engine/core/world.hpp"

namespace game {

struct DrivingInput {
    float race = 0;          ///< +1 forward .. -1 brake/reverse (the pedals)
    float steer = 0;         ///< -1 left .. 1 right, steering sensitivity applied
    bool steerKeys = false;  ///< the steer is from keys or pad buttons (on or off), not a stick
    float handbrake = 0;     ///< 0 or 1; rides with the pedals
    bool nitro = false;      ///< held this frame (the nitro button)
    bool reset = false;      ///< pressed this frame (the bus-reset button: Return)
    bool recover = false;    ///< pressed this frame: back on the route (R, the pad's Back)
    bool camera = false;     ///< pressed this frame (the camera view button)

    bool operator==(const DrivingInput&) const = default;
};

/// The HUD controls a player could use now, as the gate sees them.
struct LiveControls {
    bool pedals = false;
    bool steering = false;
    bool nitro = false;
    bool reset = false;
    bool camera = false;
};

/// True while the level is being played: started, not paused, not over.
bool levelRunning(engine::World& w);

/// The live HUD controls (all false while the level is not running).
LiveControls liveControls(engine::World& w);

/// This frame's keys and pad (arrows/WASD, Space, N, Return, R, C; sticks and triggers) through
/// the gate: R goes back to the route while the bus is the player's to drive. A Return or Esc that a dialog's
/// button took is not seen here.
DrivingInput readDrivingInput(engine::World& w);

}  // namespace game
