// The game-services screen on the simulated client: sign-in, unlocks, score posts, overlays and
// the scene switch, pressed as a player would.
#include <gtest/gtest.h>

#include "engine/services/game_services_client.hpp"
#include "game/services/GPGSIds.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

using engine::GameServicesClient;

// Joins a game world to a simulated game-services client that knows three achievement ids from the
// settings and can be told to fail its sign-in. Tests load the screen, run a moment so the sign-in
// gets its answer, press a button and run again before reading the client. run() ticks the client
// ahead of each world frame, so both share one clock. Each case starts with a new pair, because
// unlocks and scores build up in the client.
struct ServicesWorld {
    explicit ServicesWorld(bool failSignIn = false)
        : client(gw.world, {{gw.settings.string("services.achievement_level_1"),
                             gw.settings.string("services.achievement_cars_unlocked"),
                             gw.settings.string("services.achievement_game_completed")},
                            failSignIn}) {
        // Has to be set before a test loads the screen, because the sign-in starts with it.
        gw.world.services.gameServices = &client;
    }
    void run(float seconds, float dt = 1.f / 60) {
        // Adding 0.5 rounds to the nearest frame count: 0.1 s at 1/60 gives 6 frames even if the
        // division lands just under 6.
        for (int i = 0, n = int(seconds / dt + 0.5f); i < n; ++i) {
            client.tick(dt);
            gw.world.frame(dt);
        }
    }
    // An id the client does not know reads as locked, so a wrong id fails a check instead of
    // crashing.
    bool unlocked(const std::string& id) const {
        for (auto& a : client.achievements())
            if (a.id == id) return a.unlocked;
        return false;
    }
    // Must stay declared before client: members are built in this order, and client's initialiser
    // reads gw.world and gw.settings.
    testing_support::GameWorld gw;
    GameServicesClient client;
};

TEST(Manager, SignsInWhenTheScreenStarts) {
    struct Case {
        bool fail;
        const char* line;
        GameServicesClient::PopupPosition popups;
    } cases[] = {{false, "Login Success", GameServicesClient::PopupPosition::Bottom},
                 {true, "Login Failed", GameServicesClient::PopupPosition::Top}};
    // The popups move to the bottom only after a successful sign-in; a failed one leaves them at
    // the top.
    for (auto& c : cases) {
        ServicesWorld w(c.fail);
        w.gw.load("GameServices");
        w.run(0.1f);
        // Compares the whole log, so an extra line fails as surely as a wrong one.
        EXPECT_EQ(w.gw.logs, std::vector<std::string>{c.line});
        EXPECT_EQ(w.client.popupPosition(), c.popups);
        // The buttons stay usable after a failed sign-in; the client refuses the request itself.
        w.gw.click("Manager.PostScore");
        w.run(0.1f);
        EXPECT_EQ(w.client.scores("Cfji293fjsie_QA").size(), c.fail ? 0u : 1u);
    }
}

TEST(Manager, OpeningTheScreenTwiceSignsInTwice) {
    ServicesWorld w;
    for (int i = 0; i < 2; ++i) {
        w.gw.load("GameServices");
        w.run(0.1f);
    }
    // The screen does not remember an earlier sign-in: each load asks the client again, and each
    // is answered with its own log line.
    EXPECT_EQ(w.gw.count("services", {{"call", "sign_in"}}), 2);
    EXPECT_EQ(w.gw.logs, (std::vector<std::string>{"Login Success", "Login Success"}));
}

TEST(Manager, PostScorePostsTheSameScoreEachTime) {
    ServicesWorld w;
    w.gw.load("GameServices");
    w.run(0.1f);
    for (int i = 0; i < 3; ++i) w.gw.click("Manager.PostScore");
    w.run(0.1f);
    // Equal scores are kept as separate entries, neither merged nor replaced.
    EXPECT_EQ(w.client.scores("Cfji293fjsie_QA"), (std::vector<std::int64_t>{12345, 12345, 12345}));
    EXPECT_TRUE(w.client.scores(game::GPGSIds::leaderboard_high_score).empty());
}

TEST(Manager, EachUnlockButtonUnlocksItsAchievement) {
    struct Case {
        const char* op;
        const char* setting;
    } cases[] = {{"Manager.unlockachievment", "services.achievement_cars_unlocked"},
                 {"Manager.unlockachievment1", "services.achievement_game_completed"},
                 {"Manager.unlockachievment2", "services.achievement_level_1"}};
    for (auto& c : cases) {
        ServicesWorld w;
        w.gw.load("GameServices");
        w.run(0.1f);
        w.gw.click(c.op);
        w.run(0.1f);
        int unlocked = 0;
        // Adds the flags up as 0 or 1. A total of one together with the id check below shows that
        // the button unlocked its own achievement and no other.
        for (auto& a : w.client.achievements()) unlocked += a.unlocked;
        EXPECT_EQ(unlocked, 1) << c.op;
        EXPECT_TRUE(w.unlocked(w.gw.settings.string(c.setting))) << c.op;
    }
}

TEST(Manager, ShowsTheClientsScreensAsOverlays) {
    struct Case {
        const char* op;
        // The exact lines the press may log; opening the leaderboard logs nothing.
        std::vector<std::string> lines;
        const char* overlay;
    } cases[] = {{"Manager.ShowAchievement", {"Achievements"}, "achievements"},
                 {"Manager.ShowLeaderBoard", {}, "leaderboard"}};
    for (auto& c : cases) {
        ServicesWorld w;
        w.gw.load("GameServices");
        w.run(0.1f);
        // Clears the sign-in line, leaving only what the press itself logs.
        w.gw.mark();
        w.gw.click(c.op);
        EXPECT_EQ(w.gw.logs, c.lines);
        EXPECT_EQ(w.client.overlayShown(), c.overlay);
        w.gw.click("GameServicesOverlay.Close");
        w.run(0.1f);
        // An empty name means no overlay is open.
        EXPECT_EQ(w.client.overlayShown(), "");
    }
}

TEST(Manager, SceneSwitchGoesToTestAndBack) {
    ServicesWorld w;
    w.gw.load("GameServices");
    w.run(0.1f);
    w.gw.click("Manager.SwitchScene");
    // The switch loads in the background, so it gets more frames than the other steps.
    w.run(0.2f);
    EXPECT_EQ(w.gw.world.activeScene().name, "Test");
    EXPECT_EQ(w.gw.count("scene", {{"name", "Test"}, {"how", "background"}}), 1);
    w.gw.click("SceneLink.LoadScene");
    w.run(0.1f);
    EXPECT_EQ(w.gw.world.activeScene().name, "GameServices");
    // Nothing was marked since the start, so this covers both presses: only one of the two
    // switches plays the click.
    EXPECT_EQ(w.gw.count("audio", {{"object", "buttonclick"}, {"action", "play"}}), 1);
}

}  // namespace
