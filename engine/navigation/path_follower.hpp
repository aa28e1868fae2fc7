#pragma once
// Waypoint path follower for traffic cars and walking passengers. The points come from `points`
// (world positions) followed by the children of `path` (in child order). The walk starts when the
// component becomes enabled; it moves the object in the fixed step, so an object with a kinematic
// Rigidbody carries its colliders along and triggers see it.
#include <vector>

#include "engine/core/behaviour.hpp"

namespace engine {

class PathFollower : public Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PathFollower";

    std::vector<Vec3> points;
    Ref<GameObject> path;      ///< its children are further waypoints
    float speed = 5;           ///< m/s
    bool loop = true;          ///< after the last point go on to the first; else stop at the end
    bool orientToPath = true;  ///< face the direction of travel (yaw only)
    /// The waiting flag: set by Pause (and by traffic holders), cleared by Resume. The game reads
    /// and writes it; it does not move or stop anything by itself.
    bool isWaiting = false;

    /// Sets the waiting flag and halts the movement.
    void Pause();
    /// Clears the waiting flag and resumes the movement.
    void Resume();
    /// Halts or resumes the movement only, leaving the waiting flag alone.
    void PauseMovement() { moving_ = false; }
    void ResumeMovement() { moving_ = running_ && !finished_; }

    bool isMoving() const { return moving_; }
    bool finished() const { return finished_; }
    int nextPoint() const { return next_; }
    /// The waypoints in walking order, world positions.
    std::vector<Vec3> waypoints() const;
    /// The same into `out`, reusing its storage.
    void waypoints(std::vector<Vec3>& out) const;

    void onEnable() override;
    void onDisable() override;
    void fixedUpdate() override;
    static void Reflect(TypeBuilder<PathFollower>& t);

  private:
    std::vector<Vec3> waypointScratch_;  // fixedUpdate's copy, kept between steps
    bool running_ = false;               // between enable and disable
    bool moving_ = false;
    bool finished_ = false;
    bool begun_ = false;  // the walk has started once (enabling again continues it)
    int next_ = 0;
};

}  // namespace engine
