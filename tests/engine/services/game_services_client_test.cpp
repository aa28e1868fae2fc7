// The simulated game-services client: sign-in outcomes, what it keeps on disk, its overlays.
#include "engine/services/game_services_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"

namespace {

namespace fs = std::filesystem;
using engine::GameServicesClient;

// Drives a simulated game-services client through sign-in, progress and score reports, overlays
// and the unlock pop-up. Requests answer through callbacks, so the tests call tick() before
// looking at results, and run a world frame where scene objects have to disappear. Clients built
// with a folder keep their data between instances, while the others are given none. The order of
// these ids matters, because achievements() is read by index in the same order.
const std::vector<std::string> kIds = {"CgkIlevel1", "CgkIcars", "CgkIcompleted"};

// The process id and the test's name make the path unique to one running test. It is cleared
// before use as well as after, so leftovers of a run that was cut off cannot be read as stored
// data. The folder itself is not created here.
struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("busline_gs_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { fs::remove_all(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Signs in and returns the answer, or an empty optional if none arrived by the end of one tick and
// one frame; an empty result equals neither true nor false, so the callers' comparisons fail.
std::optional<bool> signIn(engine::World& w, GameServicesClient& gs, bool activate = true) {
    std::optional<bool> got;
    if (activate) gs.activate();
    // The callback holds a reference to a local, which is sound only because the answer is due
    // before this function returns.
    gs.authenticate([&](bool ok) { got = ok; });
    EXPECT_FALSE(got.has_value()) << "the answer must not come from inside the call";
    gs.tick(0.016f);
    w.frame(0.016f);
    return got;
}

TEST(GameServicesClient, SignInOutcomes) {
    struct Case {
        // Sign-in needs both activation and a setting that does not force failure; either one
        // missing gives false, an answer and not silence.
        bool activate, failSetting, expected;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (auto& c : cases) {
        engine::World w;
        GameServicesClient gs(w, {kIds, c.failSetting});
        EXPECT_EQ(signIn(w, gs, c.activate), c.expected) << c.activate << c.failSetting;
        EXPECT_EQ(gs.authenticated(), c.expected);
    }
}

TEST(GameServicesClient, KeepsAchievementsAndScoresInTheDataFolder) {
    TempDir dir;
    {
        engine::World w;
        GameServicesClient gs(w, dir.path, {kIds, false});
        ASSERT_EQ(signIn(w, gs), true);
        // Sized up front so that each callback fills its own slot; one that never ran would leave
        // an empty value and fail the comparison below.
        std::vector<std::optional<bool>> results(5);
        gs.reportProgress("CgkIcars", 100.0, [&](bool ok) { results[0] = ok; });
        gs.reportProgress("CgkIlevel1", 40.0, [&](bool ok) { results[1] = ok; });
        gs.reportProgress("unknown", 100.0, [&](bool ok) { results[2] = ok; });
        // The same score is sent twice on purpose: both are accepted, and both must be in the
        // stored list.
        gs.reportScore(12345, "Cfji293fjsie_QA", [&](bool ok) { results[3] = ok; });
        gs.reportScore(12345, "Cfji293fjsie_QA", [&](bool ok) { results[4] = ok; });
        gs.tick(0.016f);
        EXPECT_EQ(results, (std::vector<std::optional<bool>>{true, true, false, true, true}));
        // Reported without a callback, and below the 40 already held, so the second client must
        // still read 40. The block then ends, destroying the first client before another opens the
        // same folder.
        gs.reportProgress("CgkIlevel1", 10.0);  // progress never goes back
    }
    engine::World w;
    GameServicesClient gs(w, dir.path, {kIds, false});
    // Read without signing in, so these values can only have come from the folder.
    auto a = gs.achievements();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_FALSE(a[0].unlocked);
    EXPECT_DOUBLE_EQ(a[0].progress, 40.0);
    EXPECT_TRUE(a[1].unlocked);
    EXPECT_FALSE(a[2].unlocked);
    EXPECT_EQ(gs.scores("Cfji293fjsie_QA"), (std::vector<std::int64_t>{12345, 12345}));
}

TEST(GameServicesClient, SignedOutReportsFailAndStoreNothing) {
    engine::World w;
    GameServicesClient gs(w, {kIds, true});
    // The client is activated, but the setting makes sign-in fail, so what follows runs signed
    // out.
    ASSERT_EQ(signIn(w, gs), false);
    std::optional<bool> p, s;
    gs.reportProgress("CgkIcars", 100.0, [&](bool ok) { p = ok; });
    gs.reportScore(5, "board", [&](bool ok) { s = ok; });
    gs.showAchievementsUI();
    // Refusals arrive through the callbacks as well, hence the tick before they are checked.
    gs.tick(0.016f);
    EXPECT_EQ(p, false);
    EXPECT_EQ(s, false);
    EXPECT_FALSE(gs.achievements()[1].unlocked);
    EXPECT_TRUE(gs.scores("board").empty());
    EXPECT_EQ(gs.overlayShown(), "");
}

TEST(GameServicesClient, UnreadableFileFallsBackToMemory) {
    TempDir dir;
    fs::create_directories(dir.path / "game_services.sqlite");  // a folder where the file should be
    engine::World w;
    GameServicesClient gs(w, dir.path, {kIds, false});
    ASSERT_EQ(signIn(w, gs), true);
    std::optional<bool> ok;
    gs.reportScore(7, "board", [&](bool r) { ok = r; });
    gs.tick(0.016f);
    EXPECT_EQ(ok, true);
    // The score is accepted and readable from this client even though the file could not be
    // opened.
    EXPECT_EQ(gs.scores("board"), std::vector<std::int64_t>{7});
}

TEST(GameServicesClient, OverlaysListWhatIsKeptAndCloseByTheirButton) {
    engine::World w;
    GameServicesClient gs(w, {kIds, false});
    ASSERT_EQ(signIn(w, gs), true);
    gs.reportProgress("CgkIcompleted", 100.0);
    // An empty callback is passed here, so no answer is asked for. Two scores go to one board so
    // that the row has to pick the larger, 12345 over 900.
    gs.reportScore(900, "board", {});
    gs.reportScore(12345, "board", {});
    struct Case {
        // A pointer to member lets one loop body test both overlays.
        void (GameServicesClient::*show)();
        std::string kind, row;
    } cases[] = {{&GameServicesClient::showAchievementsUI, "achievements", "CgkIcompleted   unlocked"},
                 {&GameServicesClient::showLeaderboardUI, "leaderboard", "board   best 12345"}};
    for (auto& c : cases) {
        (gs.*c.show)();
        EXPECT_EQ(gs.overlayShown(), c.kind);
        auto* overlay = w.find("GameServicesOverlay");
        ASSERT_NE(overlay, nullptr);
        bool listed = false;
        std::vector<engine::Text*> texts;
        // Rows are matched by exact text anywhere under the overlay, so layout can change but the
        // wording and spacing cannot.
        overlay->getComponentsInChildren(texts);
        for (auto* t : texts) listed |= t->text == c.row;
        EXPECT_TRUE(listed) << c.row;
        auto* close = overlay->find("Panel/Close")->getComponent<engine::Button>();
        ASSERT_TRUE(close && close->usable());
        close->click();
        // The frame lets the closed overlay's objects be destroyed before the lookup expects none.
        w.frame(0.016f);
        EXPECT_EQ(gs.overlayShown(), "");
        EXPECT_EQ(w.find("GameServicesOverlay"), nullptr);
    }
}

TEST(GameServicesClient, UnlockPopupAppearsWhereSetAndGoes) {
    engine::World w;
    GameServicesClient gs(w, {kIds, false});
    ASSERT_EQ(signIn(w, gs), true);
    gs.setPopupPosition(GameServicesClient::PopupPosition::Bottom);
    gs.reportProgress("CgkIcars", 100.0);
    EXPECT_EQ(gs.popupShown(), "Achievement unlocked\nCgkIcars");
    auto* box = w.find("GameServicesPopup/Box")->getComponent<engine::RectTransform>();
    EXPECT_FLOAT_EQ(box->anchorMin.y, 1.f);  // bottom edge of the y-down canvas
    // Ticks just past the pop-up's own duration, read from the client so that the test holds if
    // the duration changes.
    gs.tick(gs.popupSeconds + 0.01f);
    w.frame(0.016f);
    EXPECT_EQ(gs.popupShown(), "");
    gs.reportProgress("CgkIcars", 100.0);  // already unlocked: no second pop-up
    EXPECT_EQ(gs.popupShown(), "");
}

}  // namespace
