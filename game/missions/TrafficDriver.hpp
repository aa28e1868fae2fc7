#pragma once
// The driver of an ambient car that follows its waypoint path: it waits at the stop line of a
// junction whose lights do not show green its way (JunctionSignal), and it keeps its distance
// behind whatever stands in its lane ahead: another car, the bus, a person on a crossing
// (Pedestrian). It
// holds and releases only its own car's movement; a car paused by anything else (its waiting
// flag) stays paused.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/navigation/path_follower.hpp"

namespace game {

class TrafficDriver : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "TrafficDriver";
    float halfLength = 2.2f;  // m, centre to bumper of this car
    float gap = 2.0f;         // m kept to what stands ahead
    float laneWidth = 1.8f;   // m either side of the car's line that counts as its lane

    /// Why the car stands, if it does.
    enum class Hold { None, Signal, Ahead };
    Hold holding() const { return hold_; }

    static const std::vector<TrafficDriver*>& live() { return live_; }

    void onEnable() override;
    void onDisable() override;
    /// A world torn down without disabling its objects first leaves no pointer behind.
    ~TrafficDriver() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<TrafficDriver>& t);

  private:
    Hold decide() const;
    bool blockedBy(const engine::Vec3& at, float reach) const;
    static inline std::vector<TrafficDriver*> live_;
    Hold hold_ = Hold::None;
};

}  // namespace game
