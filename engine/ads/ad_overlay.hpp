#pragma once
// What the simulated ads look like on screen: a "Test banner" strip at the top or bottom edge, and
// full-screen test interstitials and videos with a countdown, a close control and a progress bar.
// The overlay lives in the scene that survives scene changes and sits above every other canvas,
// so it catches the player's touches while an ad is open.
#include "engine/core/behaviour.hpp"

namespace engine {

class AdMediation;

class AdOverlayView : public Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AdOverlayView";
    /// The player's close control.
    void Close();
    void update() override;
    static void Reflect(TypeBuilder<AdOverlayView>& t);

    /// Builds the overlay the first time an ad needs it.
    static AdOverlayView& ensure(World& world);

    /// Makes the overlay's objects; ensure() calls it once.
    void build();

  private:
    Ref<GameObject> banner_, bannerText_, full_, title_, countdown_, close_, bar_, barFill_;
};

}  // namespace engine
