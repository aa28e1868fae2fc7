#pragma once
// On the bus: reaching a fail zone (tagged "stuntfail") stops the clock, lets the camera go, drops
// the game to half speed and shows the level-failed screen at once; it happens once a level.
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class StuntFailScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "StuntFailScript";
    /// A "failed" stamp, enabled as a component at the fail and disabled `kFailedImageTime` later.
    engine::Ref<engine::Image> failedimage;

    static constexpr float kFailSpeed = 0.5f;
    /// Scaled seconds the stamp shows over the fail screen (1 s of real time at half speed).
    static constexpr float kFailedImageTime = 0.5f;

    void Gameovershow();
    bool failed() const { return isgamefail; }

    void start() override;
    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<StuntFailScript>& t);

  private:
    void hideFailedImage();
    bool isgamefail = false;
};

}  // namespace game
