#pragma once
// Getting the bus out of trouble without reloading the level: it remembers how far along the
// level's route (the scene object "Route", whose children are the lane's corners in driving order)
// the bus has come, and puts the bus back on the lane there, facing along the route, at rest. The
// clock, the stored progress and the missions are not touched: only the bus moves.
#include <vector>

#include "engine/core/math.hpp"
#include "engine/core/world.hpp"

namespace engine {
class VehicleController;
}

namespace game {

class RouteRecovery {
  public:
    /// Reads the route of the active scene; a scene without one has no place to go back to.
    void load(engine::World& w);
    bool hasRoute() const { return points_.size() >= 2; }

    /// Follows the bus along the route (call every physics step): the furthest point of the route
    /// it has come near, looked for a little behind and ahead of the last one, so a junction the
    /// route crosses twice or a wrong turn does not make it jump.
    void track(const engine::Vec3& busPosition);
    /// Metres along the route of the last point passed.
    float progress() const { return progress_; }

    /// The bus on the lane at the last point passed, facing along the route, at rest. A spot taken
    /// by something solid (a car in the lane) moves it back along the route. False without a route.
    bool place(engine::World& w, engine::VehicleController& bus) const;

    struct Spot {
        engine::Vec3 position;
        float yaw;  ///< rad, 0 = +z
    };
    /// The lane at `s` metres along the route and the route's heading there.
    Spot spotAt(float s) const;

  private:
    std::vector<engine::Vec3> points_;  // flat (y = 0)
    std::vector<float> along_;          // metres along the route at each point
    float progress_ = 0;
};

}  // namespace game
