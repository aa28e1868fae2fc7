/*
 * Simulates an ad network with timers: banners, interstitials and one rewarded video are
 * requested, load after loadSeconds, and report through events. The ad objects only change their
 * own state and the network's shared showing_, shownFor_ and open_; tick() does the waiting, fires
 * the load results and then runs the ad on screen until closeCurrent() ends it. showing_ lets one
 * full-screen ad be open at a time, while banners are independent of it. An interstitial or video
 * has to be loaded, and its load finished by tick(), before show() has any effect.
 */
#include "engine/ads/ad_network.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/ads/ad_network_overlay.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

namespace engine {

// Accepts the prefix, 16 digits, a slash and 10 digits. The exact length check (11 + 16 + 1 + 10 =
// 38) comes first, so the indexing and substr calls below stay in range.
bool isAdUnitId(std::string_view id) {
    constexpr std::string_view prefix = "ca-app-pub-";
    constexpr size_t publisherDigits = 16, unitDigits = 10;
    if (id.size() != prefix.size() + publisherDigits + 1 + unitDigits || !id.starts_with(prefix))
        return false;
    auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto rest = id.substr(prefix.size());
    return digits(rest.substr(0, publisherDigits)) && rest[publisherDigits] == '/' &&
           digits(rest.substr(publisherDigits + 1));
}

// The video keeps a raw pointer back to this object, so the network must stay at the same address
// while it is in use.
AdNetwork::AdNetwork(World& world, Mode mode) : world_(world), mode_(mode) { video_.net_ = this; }

AdNetwork::~AdNetwork() = default;

void AdNetwork::trace(const std::string& call, int position) {
    nlohmann::json ev = {{"ev", "ad"}, {"call", call}, {"network", "direct"}};
    // A negative position means the call has none, and then both position and type are left out of
    // the event.
    if (position >= 0) {
        ev["position"] = position;
        ev["type"] = 0;  // the standard banner size is the only one this client offers
    }
    world_.trace().emit(std::move(ev));
}

// --- banners

std::shared_ptr<AdNetwork::BannerView> AdNetwork::createBanner(const std::string& adUnitId, AdSize size,
                                                               Position pos) {
    auto b = std::make_shared<BannerView>();
    b->net_ = this;
    b->unitId_ = adUnitId;
    b->size_ = size;
    b->position_ = pos;
    // destroy() only marks a banner; its entry is dropped here, when the next banner is created.
    std::erase_if(banners_, [](auto& old) { return old->destroyed(); });
    banners_.push_back(b);
    return b;
}

void AdNetwork::BannerView::loadAd() {
    if (destroyed_) return;
    requested_ = true;
    // Calling again before the load finishes restarts the wait.
    loadLeft_ = net_->loadSeconds;
    net_->trace("banner_load", int(position_));
}

void AdNetwork::BannerView::show() {
    if (destroyed_) return;
    shown_ = true;
    AdNetworkOverlayView::ensure(net_->world_);
    net_->trace("banner_show", int(position_));
}

void AdNetwork::BannerView::hide() {
    if (destroyed_) return;
    shown_ = false;
    net_->trace("banner_hide");
}

void AdNetwork::BannerView::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    shown_ = false;
    net_->trace("banner_destroy");
}

// The pointers are borrowed from banners_, so use them at once rather than keeping them across a
// destroy() and a later createBanner().
std::vector<const AdNetwork::BannerView*> AdNetwork::visibleBanners() const {
    std::vector<const BannerView*> out;
    for (auto& b : banners_)
        if (b->visible()) out.push_back(b.get());
    return out;
}

// --- interstitials

std::shared_ptr<AdNetwork::InterstitialAd> AdNetwork::createInterstitial(const std::string& adUnitId) {
    auto a = std::make_shared<InterstitialAd>();
    a->net_ = this;
    a->unitId_ = adUnitId;
    std::erase_if(interstitials_, [](auto& w) { return w.expired(); });
    // Held weakly, unlike banners: the caller owns the ad, and dropping it before it is shown also
    // abandons its load.
    interstitials_.push_back(a);
    return a;
}

void AdNetwork::InterstitialAd::loadAd() {
    if (used_ || loading_ || loaded_) return;  // one interstitial object carries one ad
    loading_ = true;
    loadLeft_ = net_->loadSeconds;
    net_->trace("interstitial_load");
}

void AdNetwork::InterstitialAd::show() {
    // Traced before the check, so refused requests appear in the trace too.
    net_->trace("interstitial");
    if (!loaded_ || net_->showing_ != Showing::None) return;
    loaded_ = false;
    used_ = true;
    net_->showing_ = Showing::Interstitial;
    net_->shownFor_ = 0;
    // Keeps the ad alive while it is on screen, even if the caller lets go of it.
    net_->open_ = shared_from_this();
    AdNetworkOverlayView::ensure(net_->world_);
    OnAdOpening.fire();
}

// --- rewarded video

void AdNetwork::RewardBasedVideoAd::loadAd(const std::string& adUnitId) {
    unitId_ = adUnitId;
    if (loading_ || loaded_) return;
    loading_ = true;
    loadLeft_ = net_->loadSeconds;
    net_->trace("rewarded_load");
}

void AdNetwork::RewardBasedVideoAd::show() {
    net_->trace("rewarded");
    if (!loaded_ || net_->showing_ != Showing::None) return;
    // Uses up the loaded video. There is no used_ flag here, so the same object can load again,
    // even while this one plays.
    loaded_ = false;
    net_->showing_ = Showing::Rewarded;
    net_->shownFor_ = 0;
    net_->videoStarted_ = false;
    AdNetworkOverlayView::ensure(net_->world_);
    OnAdOpening.fire();
}

void AdNetwork::finishVideo(bool completed) {
    // Cleared before the events so that a handler can show another ad; the reward is reported
    // ahead of the close.
    showing_ = Showing::None;
    if (completed) video_.OnAdRewarded.fire(rewardAmount, rewardType);
    video_.OnAdClosed.fire();
}

// --- the frame

void AdNetwork::tick(float dt) {
    // Loads finish first, in request order.
    for (auto& b : banners_)
        if (b->requested_ && !b->loaded_ && !b->destroyed_) {
            b->loadLeft_ -= dt;
            if (b->loadLeft_ <= 0) {
                b->requested_ = false;
                b->loaded_ = fill();  // banners report nothing; an unfilled one stays blank
            }
        }
    // The live ads are held for the loop, as a callback may make or drop one.
    std::vector<std::shared_ptr<InterstitialAd>> live = std::move(live_);
    live.clear();
    for (auto& w : interstitials_)
        if (auto a = w.lock()) live.push_back(std::move(a));
    for (auto& a : live) {
        if (!a->loading_) continue;
        // With loadSeconds at 1 and ticks of 0.4, the remainder goes 0.6, 0.2, -0.2, so the third
        // tick finishes the load.
        a->loadLeft_ -= dt;
        if (a->loadLeft_ > 0) continue;
        // Cleared before the event, so a failure handler can call loadAd() again at once.
        a->loading_ = false;
        if (fill()) {
            a->loaded_ = true;
            a->OnAdLoaded.fire();
        } else {
            a->OnAdFailedToLoad.fire(std::string(kNoFill));
        }
    }
    live.clear();  // drops the holds; the storage stays for the next tick
    live_ = std::move(live);
    if (video_.loading_) {
        video_.loadLeft_ -= dt;
        if (video_.loadLeft_ <= 0) {
            video_.loading_ = false;
            if (fill()) {
                video_.loaded_ = true;
                video_.OnAdLoaded.fire();
            } else {
                video_.OnAdFailedToLoad.fire(std::string(kNoFill));
            }
        }
    }

    // Then the ad on screen runs.
    if (showing_ == Showing::Interstitial) {
        shownFor_ += dt;
        if (shownFor_ >= interstitialSeconds) closeCurrent();
    } else if (showing_ == Showing::Rewarded) {
        // The start event waits for the first tick after show(), so it follows OnAdOpening.
        if (!videoStarted_) {
            videoStarted_ = true;
            video_.OnAdStarted.fire();
        }
        shownFor_ += dt;
        // A skipping viewer closes the video half-way; others watch to the end.
        float end = mode_ == Mode::Skip ? videoSeconds * 0.5f : videoSeconds;
        if (shownFor_ >= end) closeCurrent();
    }
}

void AdNetwork::closeCurrent() {
    if (showing_ == Showing::Interstitial) {
        showing_ = Showing::None;
        // open_ is emptied first, so a handler that shows another interstitial can fill it, and
        // the local pointer keeps this ad alive until its event returns.
        auto a = std::exchange(open_, nullptr);
        if (a) a->OnAdClosed.fire();
    } else if (showing_ == Showing::Rewarded) {
        // Closing a 10-second video at 3 seconds, or in Skip mode at 5, passes false: OnAdClosed
        // fires without OnAdRewarded.
        finishVideo(videoStarted_ && shownFor_ >= videoSeconds && mode_ != Mode::Skip);
    }
}

void AdNetwork::clickCurrent() {
    if (showing_ != Showing::Interstitial || !open_) return;
    open_->OnAdLeavingApplication.fire();
}

}  // namespace engine
