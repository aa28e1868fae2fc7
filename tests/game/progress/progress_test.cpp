// Best times and stars: what a completed run stores, what the complete dialog, the level
// selection and the main menu show, and that all of it survives closing and reopening the store.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/physics/physics_system.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/progress/LevelProgress.hpp"
#include "game/progress/LevelRecord.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

namespace fs = std::filesystem;
using namespace game::progress;

fs::path scratch(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("busline_progress_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

/// A world over a real SQLite store in `dir`, as a restarted game would open it.
struct Game {
    explicit Game(const fs::path& dir) {
        g.prefs = engine::PrefStore::open(dir);
        g.world.services.prefs = g.prefs.get();
    }
    testing_support::GameWorld g;

    /// Drives level `n` with the autopilot to its complete dialog; the driving seconds.
    double complete(int n) {
        g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
        auto pilot = std::make_shared<tools::Autopilot>();
        g.world.addSystem(pilot);
        g.prefs->setInt("SelectedMode", 2);
        g.prefs->setInt("CurrentLevel", n);
        g.load("Level" + std::to_string(n));
        EXPECT_EQ(pilot->start(), "");
        for (int f = 0; f < 60 * 200 && pilot->result().empty(); ++f) g.frames(1);
        EXPECT_EQ(pilot->result(), "complete");
        return pilot->drivingSeconds();
    }
    std::string text(const std::string& path) {
        auto* o = g.world.activeScene().find(path);
        EXPECT_NE(o, nullptr) << path;
        auto* t = o ? o->getComponent<engine::Text>() : nullptr;
        return t ? t->text : "<no text>";
    }
    bool visible(const std::string& path) {
        auto* o = g.world.activeScene().find(path);
        return o && o->activeInHierarchy();
    }
};

}  // namespace

TEST(LevelProgress, StarsByThresholdsAndOnlyFasterIsANewBest) {
    EXPECT_EQ(starsFor(40, 50, 60), 3);
    EXPECT_EQ(starsFor(50, 50, 60), 3);  // on the line counts
    EXPECT_EQ(starsFor(55, 50, 60), 2);
    EXPECT_EQ(starsFor(60.01f, 50, 60), 1);
    EXPECT_EQ(starsFor(1e9f, 50, 60), 1);

    testing_support::GameWorld g;
    struct Step {
        float seconds;
        bool firstTime, newBest;
        float best;
        int runStars, storedStars;
    };
    // first, slower (stars kept), equal (not better), faster, a slow one after a 3-star run
    const Step steps[] = {{58, true, false, 58, 2, 2},
                          {70, false, false, 58, 1, 2},
                          {58, false, false, 58, 2, 2},
                          {45, false, true, 45, 3, 3},
                          {90, false, false, 45, 1, 3}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.seconds);
        auto r = storeRun(g.world, 7, s.seconds, 50, 60);
        EXPECT_EQ(r.firstTime, s.firstTime);
        EXPECT_EQ(r.newBest, s.newBest);
        EXPECT_EQ(r.stars, s.runStars);
        EXPECT_FLOAT_EQ(g.prefs->getFloat("Level7BestTime", -1), s.best);
        EXPECT_EQ(g.prefs->getInt("Level7Stars", -1), s.storedStars);
    }
    EXPECT_EQ(totalStars(g.world), 3);
    // A damaged store value is no record and no crash.
    g.prefs->setFloat("Level9BestTime", -3);
    g.prefs->setInt("Level9Stars", 12);
    EXPECT_EQ(readRecord(g.world, 9).bestTime, 0);
    EXPECT_EQ(readRecord(g.world, 9).stars, 3);
    EXPECT_EQ(levelsWithRecord(g.world), 1);
}

TEST(LevelProgress, FormatsTimesTruncatedToTenths) {
    EXPECT_EQ(formatRunTime(0), "0:00.0");
    EXPECT_EQ(formatRunTime(9.99f), "0:09.9");
    EXPECT_EQ(formatRunTime(65.34f), "1:05.3");
    EXPECT_EQ(formatRunTime(600), "10:00.0");
    EXPECT_EQ(formatRunTime(3599.95f), "59:59.9");
    EXPECT_EQ(formatRunTime(3725.5f), "1:02:05.5");
    EXPECT_EQ(starText(2), "\u2605\u2605\u2606");
}

TEST(LevelProgress, RecordSurvivesRestartAndShowsOnEveryScreen) {
    const fs::path dir = scratch("restart");
    double first = 0;
    {
        Game game(dir);
        game.g.prefs->setInt("UserCash", 1000);
        first = game.complete(1);
        auto& rec = game.g.instance<game::LevelRecord>();
        EXPECT_EQ(rec.lastLevel(), 1);
        EXPECT_NEAR(rec.lastSeconds(), first, 0.05);
        EXPECT_GE(rec.lastResult().stars, 1);
        // The first completion sets the best but is not a "new best".
        EXPECT_FALSE(game.visible("Level/Canvas/GameCompleteDialog/Panel/NewBest"));
        EXPECT_EQ(game.text("Level/Canvas/GameCompleteDialog/Panel/Stars"), starText(rec.lastResult().stars));
        EXPECT_NE(game.text("Level/Canvas/GameCompleteDialog/Panel/BestTime")
                      .find(formatRunTime(rec.lastSeconds())),
                  std::string::npos);
        // The game's own keys are what they always were.
        EXPECT_EQ(game.g.prefs->getInt("UserCash", 0), 1300);
        EXPECT_EQ(game.g.prefs->getInt("totalLevels", 0), 2);
    }
    const int stars = [&] {
        Game game(dir);
        auto r = readRecord(game.g.world, 1);
        EXPECT_NEAR(r.bestTime, first, 0.05);
        game.g.load("LevelSelection");
        game.g.frames(2);
        EXPECT_EQ(game.text("Canvas/Levels/Level1/Stars"), starText(r.stars));
        EXPECT_EQ(game.text("Canvas/Levels/Level2/Stars"), "");
        EXPECT_EQ(game.text("Canvas/StarsTotal"), "\u2605 " + std::to_string(r.stars) + " / 165");
        game.g.load("MainMenu");
        game.g.frames(2);
        EXPECT_EQ(game.text("Canvas/StarsBand/StarsTotal"),
                  "\u2605 " + std::to_string(r.stars) + " / 165   " + formatRunTime(r.bestTime));
        return r.stars;
    }();
    {
        // The same run again: the engine repeats it exactly, so it is no better and no "New best!".
        Game game(dir);
        double again = game.complete(1);
        EXPECT_EQ(again, first);
        EXPECT_FALSE(game.visible("Level/Canvas/GameCompleteDialog/Panel/NewBest"));
        EXPECT_EQ(readRecord(game.g.world, 1).stars, stars);
        EXPECT_EQ(game.g.prefs->getInt("UserCash", 0), 1600);
    }
    {
        // A faster run (a record stored slower than it) is a new best.
        Game game(dir);
        game.g.prefs->setFloat("Level1BestTime", float(first) + 5);
        game.complete(1);
        EXPECT_TRUE(game.visible("Level/Canvas/GameCompleteDialog/Panel/NewBest"));
        EXPECT_NEAR(readRecord(game.g.world, 1).bestTime, first, 0.05);
    }
    fs::remove_all(dir);
}
