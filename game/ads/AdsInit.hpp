#pragma once
// Initialises the ad facade: consent granted, then initialise. Placed in the splash scene, so it
// runs before the first banner or interstitial request of a run.
#include "engine/core/behaviour.hpp"

namespace game {

class AdsInit : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AdsInit";
    void start() override;
    static void Reflect(engine::TypeBuilder<AdsInit>&) {}
};

}  // namespace game
