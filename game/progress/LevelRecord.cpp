/*
 * Takes a finished run from the level controller, stores it through progress::storeRun(), and
 * shows the outcome in the complete dialog before passing the run to the ReplayKeeper, if there is
 * one. level_ doubles as the guard against recording twice: 0 means no run has been recorded since
 * start().
 */
#include "game/progress/LevelRecord.hpp"

#include "engine/core/world.hpp"
#include "game/level/LevelServices.hpp"
#include "game/progress/ReplayKeeper.hpp"

namespace game {

void LevelRecord::start() {
    level::setActive(NewBestText, false);
    level_ = 0;
}

void LevelRecord::levelCompleted(engine::World& w, int level, float seconds) {
    // The scene name must match exactly: level 7 is recorded only in "Level7".
    if (w.activeScene().name == "Level" + std::to_string(level)) completed(level, seconds);
}

void LevelRecord::completed(int level, float seconds) {
    if (level_ != 0) return;  // ShowGameComplete can run twice; one run is one record
    level_ = level;
    seconds_ = seconds;
    // Storing comes before the texts, so the best time shown already includes this run.
    result_ = progress::storeRun(world(), level, seconds, ThreeStarTime, TwoStarTime);
    if (auto* t = StarsText.get()) t->text = progress::starText(result_.stars);
    if (auto* t = BestTimeText.get())
        t->text = "Time " + progress::formatRunTime(seconds) + "   Best " +
                  progress::formatRunTime(result_.stored.bestTime);
    level::setActive(NewBestText, result_.newBest);
    // The run's inputs are kept when it is the level's best (the first completion included).
    if (auto* keeper = ReplayKeeper::of(world()))
        keeper->RunCompleted(level, seconds, result_.firstTime || result_.newBest);
}

void LevelRecord::Reflect(engine::TypeBuilder<LevelRecord>& t) {
    t.field("ThreeStarTime", &LevelRecord::ThreeStarTime)
        .field("TwoStarTime", &LevelRecord::TwoStarTime)
        .field("StarsText", &LevelRecord::StarsText)
        .field("BestTimeText", &LevelRecord::BestTimeText)
        .field("NewBestText", &LevelRecord::NewBestText);
}

}  // namespace game
