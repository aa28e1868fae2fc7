#pragma once
// What the direct ad network's simulated ads look like on screen: a "Test banner (direct)" strip
// at each of the network's six banner positions while a banner there is visible, and a
// full-screen test interstitial or rewarded video with a close control. Like the mediation's
// overlay it lives in the scene that survives scene changes, on a canvas above every other one,
// so an open ad catches the player's touches.
#include <array>

#include "engine/ads/ad_network.hpp"
#include "engine/core/behaviour.hpp"

namespace engine {

class AdNetworkOverlayView : public Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AdNetworkOverlayView";
    /// Canvas units per density-independent pixel: the 1280x720 reference canvas stands for a
    /// 640x360 dp landscape phone, so a 320x50 dp banner is 640x100 units.
    static constexpr float kUnitsPerDp = 2.f;

    /// The player's close control: closes the open interstitial or video (a video closed before
    /// its end pays nothing).
    void Close();
    void update() override;
    static void Reflect(TypeBuilder<AdNetworkOverlayView>& t);

    /// Builds the overlay the first time the network shows something. It draws the network the
    /// game reaches through world.services.adNetwork (nothing while that is unset).
    static AdNetworkOverlayView& ensure(World& world);

    /// Seconds the open video has been on screen, as the progress bar shows it.
    float videoShownFor() const { return videoFor_; }

    /// Makes the overlay's objects; ensure() calls it once.
    void build();

  private:
    AdNetwork* net() const;
    std::array<Ref<GameObject>, 6> banners_;  // by AdNetwork::Position
    Ref<GameObject> full_, title_, hint_, close_, bar_, barFill_;
    AdNetwork::Showing last_ = AdNetwork::Showing::None;
    float videoFor_ = 0;
};

}  // namespace engine
