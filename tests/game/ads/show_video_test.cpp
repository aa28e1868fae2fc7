// ShowVideo pays the open garage's reward as the video starts, before it has been watched.
#include <gtest/gtest.h>

#include "engine/platform/pref_store.hpp"
#include "game/screens/BusSelectionScriptNew.hpp"
#include "tests/game/ads/ads_test_support.hpp"

namespace {

using engine::AdNetwork;
using game::BusSelectionScriptNew;
using testing_support::AdsWorld;

/// The garage with just its two reward dialogs (switched off), as the controller sees it.
BusSelectionScriptNew& openGarage(AdsWorld& w) {
    auto* g = w.gw.world.createObject("Garage");
    auto* dialogs = w.gw.world.createObject("Dialogs");
    auto* success = w.gw.world.createObject("RewardSuccess", dialogs);
    auto* failed = w.gw.world.createObject("RewardFailed", dialogs);
    success->setActive(false);
    failed->setActive(false);
    g->setActive(false);  // fields first, as a scene file sets them before the garage wakes
    auto* garage = g->addComponent<BusSelectionScriptNew>();
    garage->RewardSuccess = success->ref();
    garage->RewardFailed = failed->ref();
    g->setActive(true);
    return *garage;
}

TEST(AdmobScript, ShowVideoPaysBeforeTheVideoIsWatched) {
    struct Case {
        AdNetwork::Mode mode;
        int cashAdded;
        bool success;
    } cases[] = {{AdNetwork::Mode::Ready, 1000, true},
                 {AdNetwork::Mode::Skip, 1000, true},
                 {AdNetwork::Mode::Empty, 0, false}};
    for (auto& c : cases) {
        AdsWorld w(c.mode);
        w.gw.prefs->setInt("UserCash", 250);
        auto& ads = w.addController();
        auto& garage = openGarage(w);
        w.run(1.f);
        ads.ShowVideo();
        EXPECT_EQ(w.gw.prefs->getInt("UserCash"), 250 + c.cashAdded);
        EXPECT_EQ(garage.RewardSuccess->activeSelf(), c.success);
        EXPECT_EQ(garage.RewardFailed->activeSelf(), !c.success);
        EXPECT_EQ(w.net.showing(), c.success ? AdNetwork::Showing::Rewarded : AdNetwork::Showing::None);
        EXPECT_FALSE(w.gw.logged("User rewarded with: 1 coins"));  // the video has not been watched yet
        w.run(6.f);
        EXPECT_EQ(w.gw.prefs->getInt("UserCash"), 250 + c.cashAdded);  // the rewarded event pays nothing more
    }
}

TEST(AdmobScript, ShowVideoWithoutAGarageShowsNothing) {
    BusSelectionScriptNew::instance = {};
    AdsWorld w;
    auto& ads = w.addController();
    w.run(1.f);
    ads.ShowVideo();
    EXPECT_EQ(w.net.showing(), AdNetwork::Showing::None);
    EXPECT_EQ(w.gw.prefs->getInt("UserCash"), 0);
}

}  // namespace
