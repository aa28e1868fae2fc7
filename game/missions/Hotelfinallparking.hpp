#pragma once
// The valet's final bay. Holding the bus ("sitcar") inside fills the gauge; from the first frame
// it reads full, the driven bus freezes and its camera pivot turns 0.5 degrees a frame (the camera
// circles the parked bus) for as long as the bus stays, and the level completes once, 6 s later.
// The bay's child "parking path" is its guide path.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class Hotelfinallparking : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "Hotelfinallparking";
    static constexpr float kTurnDegreesPerFrame = 0.5f;
    static constexpr float kCompleteAfter = 6;  ///< s after the gauge first reads full

    engine::Ref<engine::Image> parkingimage;
    /// The buses and their camera pivots, entry n - 1 for bus n.
    std::vector<engine::Ref<engine::GameObject>> car;
    std::vector<engine::Ref<engine::GameObject>> carcom;

    void ShowgameComplete();

    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    void onTriggerExit(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<Hotelfinallparking>& t);

  private:
    bool Isfinalparking = false;
    bool completionScheduled_ = false;
    bool rangeReported_ = false;
};

}  // namespace game
