#pragma once
// A hook for another video-ad source; with none wired it reports so and falls back to the direct
// controller's interstitial.
#include "engine/core/behaviour.hpp"

namespace game {

class VideoAdsHelper : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "VideoAdsHelper";
    /// The most recently created VideoAdsHelper; never cleared.
    static inline engine::Ref<VideoAdsHelper> instance;

    void ShowAd();

    void awake() override;
    static void Reflect(engine::TypeBuilder<VideoAdsHelper>& t);
};

}  // namespace game
