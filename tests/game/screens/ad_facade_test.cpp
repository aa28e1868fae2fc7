// What the screens rely on from the ad facade's simulated network: nothing before initialise, one
// banner kept until hidden, an interstitial whose close control comes after a countdown, and
// exactly one rewarded-video callback, on the main thread's tick.
#include <gtest/gtest.h>

#include "tests/game/game_test_support.hpp"

using engine::AdMediation;

namespace {

// Calls the ad facade directly, moves its clock forward with gw.run, then reads back its state and
// the traced "ad" events. Every case builds its own world, so no banner, running ad or pending
// callback carries over. All tests but the first call initialize before showing an ad, because a
// show made earlier is traced and otherwise dropped.
TEST(AdFacade, ShowsNothingBeforeInitialiseButTracesEveryCall) {
    testing_support::GameWorld gw;
    gw.ads.showBanner(AdMediation::BannerPosition::Bottom, AdMediation::BannerType::Adaptive);
    gw.ads.showInterstitial();
    bool called = false;
    gw.ads.showRewardedVideo([&](bool, const std::string&) { called = true; });
    gw.run(10.f);
    EXPECT_FALSE(gw.ads.bannerShown());
    EXPECT_EQ(gw.ads.showing(), AdMediation::Showing::None);
    EXPECT_FALSE(called);
    // The trace holds the enum values as numbers: Bottom is 1 and Adaptive is 2, so reordering
    // either enum breaks this match.
    EXPECT_EQ(gw.count("ad", {{"call", "banner_show"}, {"position", 1}, {"type", 2}}), 1);
    EXPECT_EQ(gw.count("ad", {{"call", "interstitial"}}), 1);
    EXPECT_EQ(gw.count("ad", {{"call", "rewarded"}}), 1);
}

TEST(AdFacade, TheInterstitialClosesOnlyOnceItsCloseControlIsShown) {
    testing_support::GameWorld gw;
    gw.ads.initialize();
    gw.ads.showInterstitial();
    ASSERT_EQ(gw.ads.showing(), AdMediation::Showing::Interstitial);
    gw.run(0.5f);
    EXPECT_FALSE(gw.ads.closeControlShown());
    EXPECT_NEAR(gw.ads.closeCountdown(), gw.ads.closeAfterSeconds - 0.5f, 0.02f);
    EXPECT_FALSE(gw.ads.closeCurrent());
    // With the 0.5 s already run this totals closeAfterSeconds + 0.1, just past the countdown.
    gw.run(gw.ads.closeAfterSeconds - 0.4f);
    EXPECT_TRUE(gw.ads.closeControlShown());
    EXPECT_TRUE(gw.ads.closeCurrent());
    EXPECT_EQ(gw.ads.showing(), AdMediation::Showing::None);
}

TEST(AdFacade, ARewardedVideoCallsBackOnceWithItsOutcome) {
    struct Case {
        AdMediation::Mode mode;
        float closeAt;  // seconds; < 0: watched until it ends by itself
        bool completed;
    };
    // A skipped video also ends by itself but counts as not completed, the same outcome as a ready
    // one closed after 1 s.
    for (auto c : {Case{AdMediation::Mode::Ready, -1, true}, Case{AdMediation::Mode::Skip, -1, false},
                   Case{AdMediation::Mode::Ready, 1.f, false}}) {
        testing_support::GameWorld gw;
        gw.ads.initialize();
        gw.ads.setMode(c.mode);
        int calls = 0;
        // Starts as the opposite of the wanted outcome, so a callback that never comes cannot
        // pass.
        bool completed = !c.completed;
        gw.ads.showRewardedVideo([&](bool done, const std::string& advertiser) {
            ++calls;
            completed = done;
            EXPECT_FALSE(advertiser.empty());
        });
        if (c.closeAt >= 0) {
            gw.run(c.closeAt);
            EXPECT_NEAR(gw.ads.videoProgress(), c.closeAt / gw.ads.videoSeconds, 0.01f);
            EXPECT_TRUE(gw.ads.closeCurrent());
        }
        // Runs past the natural end even after an early close; a second callback there would make
        // calls 2.
        gw.run(gw.ads.videoSeconds + 1.f);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(completed, c.completed);
    }
}

TEST(AdFacade, OneBannerStaysAcrossScenesUntilHidden) {
    testing_support::GameWorld gw;
    gw.ads.initialize();
    gw.ads.hideBanner();  // harmless with none shown
    gw.ads.showBanner(AdMediation::BannerPosition::Top, AdMediation::BannerType::Smart);
    gw.load("ModeSelection");
    gw.load("LevelSelection");
    EXPECT_TRUE(gw.ads.bannerShown());
    gw.ads.hideBanner();
    EXPECT_FALSE(gw.ads.bannerShown());
}

}  // namespace
