// The direct ad-network controller and its two routers, on the simulated network.
#include <gtest/gtest.h>

#include "engine/core/log.hpp"
#include "game/ads/AdsController.hpp"
#include "game/ads/VideoAdsHelper.hpp"
#include "tests/game/ads/ads_test_support.hpp"

namespace {

using engine::AdNetwork;
using game::AdmobScript;
using game::AdsController;
using testing_support::AdsWorld;

// These tests drive the ad controller through its public methods on a simulated network and judge
// it by three traces: the banners on screen, the recorded ad calls and the log lines. Time moves
// only when a test calls run(), which ticks the network, then the ads service, then the world, so
// a request needs a run() after it before its ad can show. A mark() before the action under test
// keeps the start-up loads out of the counts and lines that follow. The instance pointers are
// static and shared by the tests, while each AdsWorld is built afresh.
TEST(AdUnitId, NetworkForm) {
    // Every rejected id but the empty one differs from the accepted one in a single place, so a
    // failing case names the rule that broke. The accepted form has 16 publisher digits and 10
    // unit digits.
    struct Case {
        const char* id;
        bool ok;
    } cases[] = {{"ca-app-pub-3940256099942544/6300978111", true},
                 {"ca-app-pub-394025609994254/6300978111", false},    // 15-digit publisher
                 {"ca-app-pub-3940256099942544/630097811", false},    // 9-digit unit
                 {"ca-app-pub-3940256099942544-6300978111", false},   // no slash
                 {"ca-app-pub-39402560999425x4/6300978111", false},   // not a digit
                 {"cb-app-pub-3940256099942544/6300978111", false},   // another prefix
                 {"ca-app-pub-3940256099942544/6300978111 ", false},  // trailing space
                 {"", false}};
    // The quotes in the message make a trailing space or an empty id visible.
    for (auto& c : cases) EXPECT_EQ(engine::isAdUnitId(c.id), c.ok) << '"' << c.id << '"';
}

TEST(AdmobScript, TakesItsAdUnitsFromTheSettings) {
    AdsWorld w;
    auto& c = w.addController();
    EXPECT_EQ(c.admobAndroidBannerID, w.gw.settings.string("ads.banner_id"));
    EXPECT_EQ(c.admobAndroidIntertestialID, w.gw.settings.string("ads.interstitial_id"));
    EXPECT_EQ(c.m_androidAdmobRewardedAdID, w.gw.settings.string("ads.rewarded_id"));
    // The ids are filled in as soon as the component is added, but the two ad objects are looked
    // at only after frames have run; 0.1 s is six frames of 1/60 s.
    w.run(0.1f);
    ASSERT_TRUE(c.intertstitialAd && c.rewardBasedVideo);
    EXPECT_EQ(c.intertstitialAd->adUnitId(), c.admobAndroidIntertestialID);
    EXPECT_EQ(c.rewardBasedVideo->adUnitId(), c.m_androidAdmobRewardedAdID);
}

// Each case gets its own world, so no banner or flag carries over from the case before.
TEST(AdmobScript, ShowBannerReplacesTheShownBanner) {
    struct Case {
        int before;  // -1: no banner yet
        int position;
        std::vector<int> shown;
        int hides;
    } cases[] = {
        {-1, 0, {0}, 0}, {-1, 1, {1}, 0}, {-1, 2, {2}, 0}, {-1, 3, {3}, 0},
        {-1, 4, {4}, 0}, {-1, 5, {5}, 0}, {0, 4, {4}, 1},  // a top banner gives way to bottom-left
        {1, 6, {}, 1},  // no such position: the old banner goes, nothing new comes
        {3, -1, {}, 1},
    };
    for (auto& c : cases) {
        AdsWorld w;
        auto& ads = w.addController();
        if (c.before >= 0) ads.ShowBanner(c.before);
        // Gives the first banner time to load and appear before the mark; without it the second
        // request would meet a banner that is still loading.
        w.run(0.6f);
        w.gw.mark();
        ads.ShowBanner(c.position);
        w.run(0.6f);
        EXPECT_EQ(w.banners(), c.shown) << c.before << " -> " << c.position;
        // For 0 -> 4 the top banner is hidden once and one new banner is shown. For 1 -> 6 the
        // hide still happens, but no show follows.
        EXPECT_EQ(w.adCalls("banner_hide"), c.hides);
        EXPECT_EQ(w.adCalls("banner_show"), int(c.shown.size()));
        if (!c.shown.empty()) {
            EXPECT_EQ(w.gw.count("ad", {{"call", "banner_show"}, {"position", c.position}}), 1);
        }
        // With an unknown position the flag ends false, because the old banner was hidden and no
        // new request set it again.
        EXPECT_EQ(ads.isbannerLoaded, !c.shown.empty());
    }
}

TEST(AdmobScript, BannerRequestsOfTheirOwnStackAndHideDestroyClear) {
    AdsWorld w;
    auto& ads = w.addController();
    // TL is position 2 and BR is position 5, and the list of banners is oldest first, hence {2,
    // 5}.
    ads.RequestBannerAdTL();
    ads.RequestBannerAdBR();  // called directly, the old banner stays
    w.run(0.6f);
    EXPECT_EQ(w.banners(), (std::vector<int>{2, 5}));
    // Hiding reaches only the latest banner, at 5. The older one at 2 stays on screen, although
    // the flag now says that none is loaded.
    ads.HideBannerView();
    EXPECT_FALSE(ads.isbannerLoaded);
    EXPECT_EQ(w.banners(), std::vector<int>{2});
    // No frame runs between the request and the destroy, so this banner is dropped while it loads
    // and must not turn up in the 0.6 s that follow. The request has already set the flag, which
    // Hide had cleared, so the flag tells of a request and not of a visible banner.
    ads.RequestBannerAdTC();
    ads.Destroybanner();
    EXPECT_TRUE(ads.isbannerLoaded);  // destroying leaves the flag as it was
    w.run(0.6f);
    EXPECT_EQ(w.banners(), std::vector<int>{2});
}

TEST(AdsController, RoutesBannerButtonsToPositions) {
    struct Case {
        void (AdsController::*op)();
        int position;
    } cases[] = {{&AdsController::ShowBannerTL, 2}, {&AdsController::ShowBannerTC, 0},
                 {&AdsController::ShowBannerTR, 3}, {&AdsController::ShowBannerBC, 1},
                 {&AdsController::ShowBannerBT, 4}, {&AdsController::ShowBannerBR, 5}};
    // One world serves all six buttons, so each press after the first must also take down the
    // banner of the press before; a leftover would make the list longer than one.
    AdsWorld w;
    w.addController();
    auto* router = w.gw.world.createObject("Router")->addComponent<AdsController>();
    // The instance is set while the component is added, before any frame has run.
    EXPECT_EQ(AdsController::instance.get(), router);
    for (auto& c : cases) {
        (router->*c.op)();
        w.run(0.6f);
        EXPECT_EQ(w.banners(), std::vector<int>{c.position});
    }
}

TEST(AdmobScript, ASecondControllerRemovesItself) {
    AdsWorld w;
    auto& first = w.addController();
    // Lets the first controller load its ads, so that the load calls counted after the mark could
    // come only from the second one.
    w.run(1.f);
    w.gw.load("GameServices");  // a later scene with its own copy
    w.gw.mark();
    auto* second = &w.addController("AdmobController (2)");
    // The Ref is taken while the object still exists. It turns false once the object is gone,
    // whereas the raw pointer may no longer be used after the next run.
    engine::Ref<engine::GameObject> secondObject = second->gameObject().ref();
    w.run(1.f);
    EXPECT_FALSE(secondObject);
    EXPECT_EQ(AdmobScript::instance.get(), &first);
    // The copy must go before it asks for ads, or every return to such a scene would cost another
    // pair of loads.
    EXPECT_EQ(w.adCalls("interstitial_load") + w.adCalls("rewarded_load"), 0);
    // The interstitial loaded before the scene change is still there to show, so the first
    // controller kept both its ad and its handlers.
    first.ShowInterstital();
    EXPECT_TRUE(w.gw.logged("AdmobScriptIntertstitialAdHandleOnAdOpened() was fired"));
    EXPECT_EQ(w.net.showing(), AdNetwork::Showing::Interstitial);
}

TEST(AdmobScript, ClosedAdsAreRequestedAgainWithTheirLogLines) {
    struct Case {
        AdNetwork::Mode mode;
        bool video;
        std::vector<std::string> lines;  // from show to the close
        const char* reload;
    } cases[] = {
        {AdNetwork::Mode::Ready,
         false,
         {"AdmobScriptIntertstitialAdHandleOnAdOpened() was fired",
          "AdmobScriptIntertstitialAdHandleOnAdClosed was fired",
          "AdmobScriptIntertstitialAdHandleOnAdLoaded() was fired"},
         "interstitial_load"},
        {AdNetwork::Mode::Ready,
         true,
         {"AdmobScriptHandleRewardBasedVideoOpened Was Fires",
          "AdmobScriptHandleRewardBasedVideoStarted Was Fires", "User rewarded with: 1 coins",
          "Rewarded Ad was successfully Shown", "AdmobScriptHandleRewardBasedVideoClosed Was Fires",
          "AdmobScriptHandleRewardBasedVideoLoaded Was Fires"},
         "rewarded_load"},
        {AdNetwork::Mode::Skip,
         true,
         {"AdmobScriptHandleRewardBasedVideoOpened Was Fires",
          "AdmobScriptHandleRewardBasedVideoStarted Was Fires", "Rewarded Ad was successfully Shown",
          "AdmobScriptHandleRewardBasedVideoClosed Was Fires",
          "AdmobScriptHandleRewardBasedVideoLoaded Was Fires"},
         "rewarded_load"},
    };
    for (auto& c : cases) {
        AdsWorld w(c.mode);
        auto& ads = w.addController();
        // Loads both ads and gets their first log lines out of the way; the mark then leaves only
        // what happens from the show onward.
        w.run(1.f);
        w.gw.mark();
        // The video is shown through the ad object itself, since ShowVideo needs an open garage
        // and this world has none.
        if (c.video)
            ads.rewardBasedVideo->show();
        else
            ads.ShowInterstital();
        // Long enough for the ad to be opened, closed and loaded again, so the last expected line
        // is that of the reload.
        w.run(7.f);
        auto lines = w.gw.logs;
        // The wait for a rewarded ad logs how long it took. That line is dropped here and has a
        // test of its own.
        std::erase_if(lines,
                      [](auto& l) { return l.starts_with(" Admob Rewarded Video was Initailized in "); });
        // The order counts as well as the text. A skipped video lacks the reward line but still
        // logs that it was shown.
        EXPECT_EQ(lines, c.lines) << c.video;
        EXPECT_EQ(w.adCalls(c.reload), 1);
    }
}

TEST(AdmobScript, FailedLoadsAreLoggedAndNotRetried) {
    AdsWorld w(AdNetwork::Mode::Empty);
    w.addController();
    w.run(3.f);
    // The whole log is compared from the start, so a retry within the 3 s, or a line claiming that
    // the rewarded ad was ready, would fail here.
    EXPECT_EQ(w.gw.logs,
              (std::vector<std::string>{"Interstitial Failed to load: No fill",
                                        "AdmobScriptHandleRewardBasedVideoFailedToLoad Was Fires"}));
    EXPECT_EQ(w.adCalls("interstitial_load"), 1);
    EXPECT_EQ(w.adCalls("rewarded_load"), 1);
}

TEST(AdmobScript, LeavingTheApplicationIsLogged) {
    AdsWorld w;
    auto& ads = w.addController();
    w.run(1.f);
    ads.ShowInterstital();
    // The click goes to the ad on screen, so the interstitial has to be loaded and shown first.
    w.net.clickCurrent();
    EXPECT_TRUE(w.gw.logged("AdmobScriptIntertstitialAdHandleOnAdLeavingApplication() was fired"));
}

TEST(AdmobScript, RewardedWaitReportsTheSecondsItTook) {
    AdsWorld w;
    // Set before the controller exists, so that its first request gets this delay. 1.25 lies
    // midway between the checks at 1.2 s and 1.3 s, which keeps the expected figure clear of frame
    // rounding.
    w.net.loadSeconds = 1.25f;
    w.addController();
    w.run(2.f);
    // Asked every 0.1 s from the request: loaded after 1.25 s, noticed at 1.3 s.
    EXPECT_TRUE(w.gw.logged(" Admob Rewarded Video was Initailized in 1.3 Seconds"));
}

TEST(AdsControllerAndVideoAdsHelper, ShowVideoAdsSaysNotReadyThenShowsTheInterstitial) {
    struct Case {
        AdNetwork::Mode mode;
        bool helper;
        bool notReadyLine;
        AdNetwork::Showing showing;
    } cases[] = {{AdNetwork::Mode::Ready, true, true, AdNetwork::Showing::Interstitial},
                 {AdNetwork::Mode::Empty, true, true, AdNetwork::Showing::None},
                 {AdNetwork::Mode::Ready, false, false, AdNetwork::Showing::None}};
    for (auto& c : cases) {
        // The static instance outlives the world of the previous case, so it is cleared to let the
        // case without a helper start with none.
        game::VideoAdsHelper::instance = {};
        AdsWorld w(c.mode);
        w.addController();
        auto* router = w.gw.world.createObject("Router");
        auto* ctl = router->addComponent<AdsController>();
        if (c.helper) router->addComponent<game::VideoAdsHelper>();
        w.run(1.f);
        w.gw.mark();
        // The call passes from the router to the helper, and from there to the controller's
        // interstitial. With an empty network only the log line is left; without a helper not even
        // that appears.
        ctl->ShowVideoAds();
        EXPECT_EQ(w.gw.logged("Advertisement was not ready"), c.notReadyLine);
        EXPECT_EQ(w.net.showing(), c.showing);
    }
}

TEST(AdmobScript, WithoutANetworkEveryOperationDoesNothing) {
    // A plain GameWorld is used because AdsWorld would set services.adNetwork in its constructor.
    testing_support::GameWorld gw;
    gw.load("Test");
    auto* ads = gw.world.createObject("AdmobController")->addComponent<AdmobScript>();
    gw.run(0.5f);
    ads->ShowBanner(0);
    ads->ShowInterstital();
    ads->ShowVideo();
    EXPECT_FALSE(ads->isbannerLoaded);
    // Counts ad calls of any kind, so even a request that came to nothing would show up.
    EXPECT_EQ(gw.count("ad"), 0);
}

}  // namespace
