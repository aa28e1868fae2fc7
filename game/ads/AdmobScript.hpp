#pragma once
// The direct ad-network controller: banners at six positions, interstitials and the rewarded
// video through the network's own client (world.services.adNetwork), every ad event logged. The
// first one created lives for the whole run; later copies remove themselves. Scene buttons reach
// it through AdsController; nothing calls it by code.
#include <memory>
#include <string>

#include "engine/ads/ad_network.hpp"
#include "engine/core/behaviour.hpp"

namespace game {

class AdmobScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AdmobScript";

    /// Ad-unit identifiers; left empty in scenes, they are then taken from the build settings
    /// (ads.banner_id, ads.interstitial_id, ads.rewarded_id).
    std::string admobAndroidBannerID;
    std::string admobAndroidIntertestialID;
    std::string m_androidAdmobRewardedAdID;
    bool isbannerLoaded = false;
    bool rewardBasedEventHandlersSet = false;

    /// The one live controller.
    static inline engine::Ref<AdmobScript> instance;

    std::shared_ptr<engine::AdNetwork::BannerView> bannerView;
    std::shared_ptr<engine::AdNetwork::InterstitialAd> intertstitialAd;
    std::shared_ptr<engine::AdNetwork::RewardBasedVideoAd> rewardBasedVideo;

    void RequestBannerAdTL();
    void RequestBannerAdTR();
    void RequestBannerAdTC();
    void RequestBannerAdBL();
    void RequestBannerAdBR();
    void RequestBannerAdBC();
    /// Replaces the shown banner by one at `position` (0..5, see AdNetwork::Position).
    void ShowBanner(int position);
    void HideBannerView();
    void Destroybanner();
    void RequestIntestitial();
    void ShowInterstital();
    void RequestRewaredVideo();
    /// Shows the rewarded video and pays the open garage's reward at once.
    void ShowVideo();

    void awake() override;
    void onEnable() override;
    void start() override;
    void onDisable() override;
    void onDestroy() override;
    static void Reflect(engine::TypeBuilder<AdmobScript>& t);

  private:
    engine::AdNetwork* network() const;
    void requestBanner(engine::AdNetwork::Position pos);
    void subscribeInterstitial();
    void unsubscribeInterstitial();
    void unsubscribeVideo();
    engine::Co WaitForRewardedVideo();
    bool live() const;  // this object is the one live controller

    std::weak_ptr<AdmobScript> self() { return std::static_pointer_cast<AdmobScript>(shared_from_this()); }
    int interstitialSubs_[5] = {};
    int videoSubs_[6] = {};
};

}  // namespace game
