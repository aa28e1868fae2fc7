#include "engine/ads/ad_mediation.hpp"

#include <algorithm>

#include "engine/ads/ad_overlay.hpp"
#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

namespace engine {

void AdMediation::trace(const std::string& call, int position, int type) {
    nlohmann::json ev = {{"ev", "ad"}, {"call", call}};
    if (position >= 0) ev["position"] = position;
    if (type >= 0) ev["type"] = type;
    world_.trace().emit(std::move(ev));
}

void AdMediation::setConsent(bool granted) {
    consent_ = granted;
    trace("consent");
}

void AdMediation::initialize() {
    initialized_ = true;
    trace("init");
}

void AdMediation::showBanner(BannerPosition pos, BannerType type) {
    trace("banner_show", int(pos), int(type));
    if (!adReady()) return;
    bannerShown_ = true;  // a second request moves the one banner
    AdOverlayView::ensure(world_);
    bannerPos_ = pos;
    bannerType_ = type;
}

void AdMediation::hideBanner() {
    trace("banner_hide");
    bannerShown_ = false;
}

void AdMediation::showInterstitial(std::function<void()> onClosed) {
    trace("interstitial");
    if (!adReady() || showing_ != Showing::None) return;
    showing_ = Showing::Interstitial;
    AdOverlayView::ensure(world_);
    shownFor_ = 0;
    onInterstitialClosed_ = std::move(onClosed);
}

void AdMediation::showRewardedVideo(RewardCallback done) {
    trace("rewarded");
    if (!adReady() || showing_ != Showing::None) return;
    showing_ = Showing::Rewarded;
    AdOverlayView::ensure(world_);
    shownFor_ = 0;
    onReward_ = std::move(done);
}

void AdMediation::tick(float dt) {
    if (showing_ == Showing::None) return;
    shownFor_ += dt;
    if (showing_ == Showing::Interstitial && shownFor_ >= interstitialSeconds) closeCurrent();
    if (showing_ == Showing::Rewarded) {
        // A skipping viewer closes the video half-way; others watch to the end.
        float end = mode_ == Mode::Skip ? videoSeconds * 0.5f : videoSeconds;
        if (shownFor_ >= end) closeCurrent();
    }
}

bool AdMediation::closeCurrent() {
    auto was = showing_;
    if (was == Showing::None) return false;
    // The close control of a test interstitial only appears after its countdown.
    if (was == Showing::Interstitial && shownFor_ < std::min(closeAfterSeconds, interstitialSeconds))
        return false;
    showing_ = Showing::None;
    if (was == Showing::Interstitial) {
        if (auto cb = std::exchange(onInterstitialClosed_, {})) cb();
    } else {
        // Exactly one callback per video: the handler is taken out before it runs, so a handler
        // that requests another video gets a fresh one.
        bool completed = shownFor_ >= videoSeconds && mode_ != Mode::Skip;
        if (auto cb = std::exchange(onReward_, {})) cb(completed, advertiser);
    }
    return true;
}

float AdMediation::closeCountdown() const {
    if (showing_ != Showing::Interstitial) return 0;
    return std::max(0.f, closeAfterSeconds - shownFor_);
}

float AdMediation::videoProgress() const {
    if (showing_ != Showing::Rewarded || videoSeconds <= 0) return 0;
    return std::clamp(shownFor_ / videoSeconds, 0.f, 1.f);
}

}  // namespace engine
