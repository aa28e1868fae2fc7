/*
 * Keeps one ad controller alive across scenes and drives three kinds of ad through the network
 * client. Waking settles which copy is live and fills in the ad-unit identifiers, which the
 * requests made on enabling and at start then use. Interstitials and rewarded videos renew
 * themselves: closing one requests the next, so a show call only has to check whether an ad is
 * loaded. Event handlers hold the controller weakly, and their subscription ids are stored in
 * arrays so that they can be removed later.
 */
#include "game/ads/AdmobScript.hpp"

#include <fmt/format.h>

#include "engine/core/log.hpp"
#include "engine/core/settings.hpp"
#include "game/screens/BusSelectionScriptNew.hpp"

namespace game {

namespace {

const std::string kName(AdmobScript::kTypeName);

/// Runs `fn` on the controller when it still exists: the network outlives scene objects.
template <class Fn>
auto guarded(std::weak_ptr<AdmobScript> w, Fn fn) {
    // The weak pointer keeps a subscription from owning the controller. While a handler runs, the
    // locked pointer keeps the object alive; once the controller is gone, the event is ignored.
    return [w, fn](auto&&... args) {
        if (auto s = w.lock()) fn(*s, args...);
    };
}

}  // namespace

engine::AdNetwork* AdmobScript::network() const { return world().services.adNetwork; }

// Compares addresses, so a rejected copy gets false even while a live controller exists.
bool AdmobScript::live() const { return instance.get() == this; }

// The first copy claims `instance` and survives scene changes. A later one asks for its own
// destruction and returns before reading the settings. Identifiers already set in the scene win
// over the build settings.
void AdmobScript::awake() {
    if (!instance) {
        instance = ref<AdmobScript>();
        world().dontDestroyOnLoad(&gameObject());
    } else if (!live()) {
        world().destroy(&gameObject());
        return;
    }
    if (auto* s = world().services.settings) {
        if (admobAndroidBannerID.empty()) admobAndroidBannerID = s->string("ads.banner_id");
        if (admobAndroidIntertestialID.empty()) admobAndroidIntertestialID = s->string("ads.interstitial_id");
        if (m_androidAdmobRewardedAdID.empty()) m_androidAdmobRewardedAdID = s->string("ads.rewarded_id");
    }
}

// The live() test keeps a rejected copy from requesting ads of its own.
void AdmobScript::onEnable() {
    if (live()) RequestIntestitial();
}

void AdmobScript::start() {
    if (!live()) return;
    // This must come before the subscriptions, since it is what sets rewardBasedVideo. Without an
    // ad network the pointer stays null and the method returns below with no handlers added.
    RequestRewaredVideo();
    // The flag prevents a second set of handlers, which would log each event twice and request two
    // videos per close.
    if (rewardBasedEventHandlersSet || !rewardBasedVideo) return;
    auto me = self();
    auto& v = *rewardBasedVideo;
    videoSubs_[0] = v.OnAdLoaded.add(guarded(
        me, [](AdmobScript&) { engine::Log::write(kName + "HandleRewardBasedVideoLoaded Was Fires"); }));
    videoSubs_[1] = v.OnAdFailedToLoad.add(guarded(me, [](AdmobScript&, const std::string&) {
        engine::Log::write(kName + "HandleRewardBasedVideoFailedToLoad Was Fires");
    }));
    videoSubs_[2] = v.OnAdOpening.add(guarded(
        me, [](AdmobScript&) { engine::Log::write(kName + "HandleRewardBasedVideoOpened Was Fires"); }));
    videoSubs_[3] = v.OnAdStarted.add(guarded(
        me, [](AdmobScript&) { engine::Log::write(kName + "HandleRewardBasedVideoStarted Was Fires"); }));
    // Only logs the amount and type; the garage's reward is paid in ShowVideo.
    videoSubs_[4] = v.OnAdRewarded.add(guarded(me, [](AdmobScript&, double amount, const std::string& type) {
        engine::Log::write(fmt::format("User rewarded with: {} {}", amount, type));
    }));
    // A closed video is used up, so the next one is requested here to have it ready for a later
    // ShowVideo.
    videoSubs_[5] = v.OnAdClosed.add(guarded(me, [](AdmobScript& s) {
        engine::Log::write("Rewarded Ad was successfully Shown");
        s.RequestRewaredVideo();
        engine::Log::write(kName + "HandleRewardBasedVideoClosed Was Fires");
    }));
    rewardBasedEventHandlersSet = true;
}

// Nothing needs to be resubscribed later, because onEnable creates a new interstitial with its own
// handlers.
void AdmobScript::onDisable() {
    if (live()) unsubscribeInterstitial();
}

void AdmobScript::onDestroy() {
    unsubscribeInterstitial();
    unsubscribeVideo();
}

// Each index must name the same event as in start(), as an id is removed from the event that
// issued it. Clearing the flag makes a repeated call return at once.
void AdmobScript::unsubscribeVideo() {
    if (!rewardBasedEventHandlersSet || !rewardBasedVideo) return;
    auto& v = *rewardBasedVideo;
    v.OnAdLoaded.remove(videoSubs_[0]);
    v.OnAdFailedToLoad.remove(videoSubs_[1]);
    v.OnAdOpening.remove(videoSubs_[2]);
    v.OnAdStarted.remove(videoSubs_[3]);
    v.OnAdRewarded.remove(videoSubs_[4]);
    v.OnAdClosed.remove(videoSubs_[5]);
    rewardBasedEventHandlersSet = false;
}

// --- banners

void AdmobScript::requestBanner(engine::AdNetwork::Position pos) {
    auto* net = network();
    if (!net) return;
    // The previous banner object is replaced, not destroyed.
    bannerView = net->createBanner(admobAndroidBannerID, engine::AdNetwork::kBanner, pos);
    bannerView->loadAd();
    // Set as soon as the request is made, without waiting for a load event. ShowBanner reads it to
    // decide whether there is a banner to hide first.
    isbannerLoaded = true;
    bannerView->show();
}

void AdmobScript::RequestBannerAdTC() { requestBanner(engine::AdNetwork::Position::Top); }
void AdmobScript::RequestBannerAdBC() { requestBanner(engine::AdNetwork::Position::Bottom); }
void AdmobScript::RequestBannerAdTL() { requestBanner(engine::AdNetwork::Position::TopLeft); }
void AdmobScript::RequestBannerAdTR() { requestBanner(engine::AdNetwork::Position::TopRight); }
void AdmobScript::RequestBannerAdBL() { requestBanner(engine::AdNetwork::Position::BottomLeft); }
void AdmobScript::RequestBannerAdBR() { requestBanner(engine::AdNetwork::Position::BottomRight); }

// The old banner is hidden before the request, because requestBanner overwrites bannerView and the
// old one could then no longer be reached from here. Position 3 hides the current banner and
// requests one at the top right; position 7 hides it and leaves no banner showing.
void AdmobScript::ShowBanner(int position) {
    if (isbannerLoaded) HideBannerView();
    switch (position) {
        case 0:
            RequestBannerAdTC();
            break;
        case 1:
            RequestBannerAdBC();
            break;
        case 2:
            RequestBannerAdTL();
            break;
        case 3:
            RequestBannerAdTR();
            break;
        case 4:
            RequestBannerAdBL();
            break;
        case 5:
            RequestBannerAdBR();
            break;
        default:
            break;  // no such position: nothing is requested
    }
}

// The view is kept and only hidden; the next request replaces it.
void AdmobScript::HideBannerView() {
    if (bannerView) bannerView->hide();
    isbannerLoaded = false;
}

void AdmobScript::Destroybanner() {
    if (bannerView) bannerView->destroy();
}

// --- interstitial

void AdmobScript::subscribeInterstitial() {
    auto me = self();
    auto& a = *intertstitialAd;
    interstitialSubs_[0] = a.OnAdLoaded.add(guarded(
        me, [](AdmobScript&) { engine::Log::write(kName + "IntertstitialAdHandleOnAdLoaded() was fired"); }));
    interstitialSubs_[1] = a.OnAdFailedToLoad.add(guarded(me, [](AdmobScript&, const std::string& message) {
        engine::Log::write("Interstitial Failed to load: " + message);
    }));
    interstitialSubs_[2] = a.OnAdOpening.add(guarded(
        me, [](AdmobScript&) { engine::Log::write(kName + "IntertstitialAdHandleOnAdOpened() was fired"); }));
    // Closing an interstitial requests its successor, which keeps one loading for the next
    // ShowInterstital.
    interstitialSubs_[3] = a.OnAdClosed.add(guarded(me, [](AdmobScript& s) {
        engine::Log::write(kName + "IntertstitialAdHandleOnAdClosed was fired");
        s.RequestIntestitial();
    }));
    interstitialSubs_[4] = a.OnAdLeavingApplication.add(guarded(me, [](AdmobScript&) {
        engine::Log::write(kName + "IntertstitialAdHandleOnAdLeavingApplication() was fired");
    }));
}

void AdmobScript::unsubscribeInterstitial() {
    if (!intertstitialAd) return;
    auto& a = *intertstitialAd;
    a.OnAdLoaded.remove(interstitialSubs_[0]);
    a.OnAdFailedToLoad.remove(interstitialSubs_[1]);
    a.OnAdOpening.remove(interstitialSubs_[2]);
    a.OnAdClosed.remove(interstitialSubs_[3]);
    a.OnAdLeavingApplication.remove(interstitialSubs_[4]);
}

// Without a network the current ad is left as it is. Handlers are attached before loadAd so that a
// result reported during that call is still logged.
void AdmobScript::RequestIntestitial() {
    auto* net = network();
    if (!net) return;
    // The previous interstitial is dropped; its reactions go with it.
    intertstitialAd = net->createInterstitial(admobAndroidIntertestialID);
    subscribeInterstitial();
    intertstitialAd->loadAd();
}

// When the ad is absent or still loading, the call does nothing: it neither waits nor starts a new
// request.
void AdmobScript::ShowInterstital() {
    if (intertstitialAd && intertstitialAd->isLoaded()) intertstitialAd->show();
}

// --- rewarded video

void AdmobScript::RequestRewaredVideo() {
    auto* net = network();
    if (!net) return;
    rewardBasedVideo = net->rewardBasedVideo();
    rewardBasedVideo->loadAd(m_androidAdmobRewardedAdID);
    StartCoroutine(WaitForRewardedVideo());
}

// Measures loading time for the log only; showing a video does not depend on it. It checks every
// 0.1 seconds, with no time limit, and tests the pointer again on each pass. Started at 12.0 and
// finding the ad loaded at 13.5, it logs 1.5 seconds.
engine::Co AdmobScript::WaitForRewardedVideo() {
    const double started = time().time;
    while (!(rewardBasedVideo && rewardBasedVideo->isLoaded())) co_await engine::WaitSeconds{0.1f};
    engine::Log::write(
        fmt::format(" Admob Rewarded Video was Initailized in {:.1f} Seconds", time().time - started));
}

void AdmobScript::ShowVideo() {
    auto* garage = BusSelectionScriptNew::instance.get();
    if (!garage) return;  // no garage to pay the reward: the player is not sent through a video for nothing
    // Only a loaded video leads to payment. Otherwise the garage's failure object is activated and
    // no reward is given. Either result object may be unset, and is then skipped.
    if (rewardBasedVideo && rewardBasedVideo->isLoaded()) {
        rewardBasedVideo->show();
        garage->GiveReward();
        if (auto* d = garage->RewardSuccess.get()) d->setActive(true);
    } else {
        if (auto* d = garage->RewardFailed.get()) d->setActive(true);
    }
}

void AdmobScript::Reflect(engine::TypeBuilder<AdmobScript>& t) {
    t.field("admobAndroidBannerID", &AdmobScript::admobAndroidBannerID)
        .field("admobAndroidIntertestialID", &AdmobScript::admobAndroidIntertestialID)
        .field("m_androidAdmobRewardedAdID", &AdmobScript::m_androidAdmobRewardedAdID)
        .field("isbannerLoaded", &AdmobScript::isbannerLoaded)
        .field("rewardBasedEventHandlersSet", &AdmobScript::rewardBasedEventHandlersSet)
        .op("RequestBannerAdTL", &AdmobScript::RequestBannerAdTL)
        .op("RequestBannerAdTR", &AdmobScript::RequestBannerAdTR)
        .op("RequestBannerAdTC", &AdmobScript::RequestBannerAdTC)
        .op("RequestBannerAdBL", &AdmobScript::RequestBannerAdBL)
        .op("RequestBannerAdBR", &AdmobScript::RequestBannerAdBR)
        .op("RequestBannerAdBC", &AdmobScript::RequestBannerAdBC)
        .op("ShowBanner", &AdmobScript::ShowBanner)
        .op("HideBannerView", &AdmobScript::HideBannerView)
        .op("Destroybanner", &AdmobScript::Destroybanner)
        .op("RequestIntestitial", &AdmobScript::RequestIntestitial)
        .op("ShowInterstital", &AdmobScript::ShowInterstital)
        .op("RequestRewaredVideo", &AdmobScript::RequestRewaredVideo)
        .op("ShowVideo", &AdmobScript::ShowVideo);
}

}  // namespace game
