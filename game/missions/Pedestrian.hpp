#pragma once
// A person walking round a junction on the pavements, crossing each street on its zebra when the
// traffic on that street is held at red long enough to get over (JunctionSignal). Ambient cars
// stop for a person in their lane (TrafficDriver); a person whom the bus is about to hit steps
// back out of its way and waits until it has passed.
//
// `corners` are the four pavement corners in walking order (world positions); the walk goes
// round them for ever. Between two corners the person crosses one street.
#include <vector>

#include "engine/core/behaviour.hpp"

namespace game {

class JunctionSignal;

class Pedestrian : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "Pedestrian";
    std::vector<engine::Vec3> corners;
    engine::Ref<JunctionSignal> signal;
    float speed = 1.5f;  // m/s

    bool crossing() const { return state_ == State::Crossing; }
    bool steppingAside() const { return state_ == State::Aside; }
    static const std::vector<Pedestrian*>& live() { return live_; }

    void onEnable() override;
    void onDisable() override;
    /// A world torn down without disabling its objects first leaves no pointer behind.
    ~Pedestrian() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<Pedestrian>& t);

  private:
    enum class State { Waiting, Crossing, Aside };
    bool busComing() const;
    void walkTo(const engine::Vec3& to, float dt);
    static inline std::vector<Pedestrian*> live_;
    State state_ = State::Waiting;
    int at_ = 0;  // the corner last reached
    engine::Vec3 asideFrom_{0};
};

}  // namespace game
