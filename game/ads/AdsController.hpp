#pragma once
// Routes scene buttons to the live direct ad-network controller (AdmobScript). Each operation
// does nothing while no controller (or, for ShowVideoAds, no VideoAdsHelper) exists.
#include "engine/core/behaviour.hpp"

namespace game {

class AdsController : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AdsController";
    /// The most recently created AdsController; never cleared.
    static inline engine::Ref<AdsController> instance;

    void ShowIntertestial();
    void ShowBannerTL();
    void ShowBannerTC();
    void ShowBannerTR();
    void ShowBannerBC();
    /// Bottom-left, despite the name.
    void ShowBannerBT();
    void ShowBannerBR();
    void ShowVideoAds();

    void awake() override;
    static void Reflect(engine::TypeBuilder<AdsController>& t);
};

}  // namespace game
