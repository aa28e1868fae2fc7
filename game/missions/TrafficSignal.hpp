#pragma once
// A signal over a car holder: it switches the holder's box collider on for `redSeconds` (cars
// entering halt there) and off for `greenSeconds` (the held cars leave it and drive on), starting
// green after `offset` seconds. Its lamp shows red or green. Times are scaled seconds.
#include "engine/core/behaviour.hpp"
#include "engine/physics/box_collider.hpp"

namespace game {

class TrafficSignal : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "TrafficSignal";
    engine::Ref<engine::BoxCollider> holder;
    engine::Ref<engine::GameObject> redLamp;
    engine::Ref<engine::GameObject> greenLamp;
    float redSeconds = 6;
    float greenSeconds = 8;
    float offset = 0;

    bool isRed() const { return red_; }

    void start() override;
    static void Reflect(engine::TypeBuilder<TrafficSignal>& t);

  private:
    engine::Co Cycle();
    void show(bool red);
    bool red_ = false;
};

}  // namespace game
