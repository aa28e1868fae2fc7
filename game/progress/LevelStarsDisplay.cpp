/*
 * Fills star labels, replay buttons and total lines once at start, from the stored level records
 * and the replay files that ReplayKeeper finds. Levels count from 1 in the store and in
 * ReplayKeeper but from 0 in the lists and in the click argument, so one is added on the way
 * across. A click goes to ReplayKeeper, and the text it returns decides whether the button stays.
 */
#include "game/progress/LevelStarsDisplay.hpp"

#include "game/progress/LevelProgress.hpp"
#include "game/progress/ReplayKeeper.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void LevelStarsDisplay::start() {
    for (size_t i = 0; i < StarLabels.size(); ++i)
        if (auto* t = StarLabels[i].get()) {
            // A best time of zero or less stands for a level with no record, so its label is
            // emptied.
            const auto rec = progress::readRecord(world(), int(i) + 1);
            t->text = rec.bestTime > 0 ? progress::starText(rec.stars) : "";
        }
    auto* keeper = ReplayKeeper::of(world());
    for (size_t i = 0; i < ReplayButtons.size(); ++i)
        if (auto* b = ReplayButtons[i].get()) b->setActive(keeper && keeper->hasReplay(int(i) + 1));
    // takeRefusal clears the reason as it returns it, so a replay refused after its level had
    // loaded is explained on this visit and not on the next.
    if (auto* t = MessageText.get()) t->text = keeper ? keeper->takeRefusal() : std::string();
    if (auto* t = TotalText.get())
        t->text = "\u2605 " + std::to_string(progress::totalStars(world())) + " / " +
                  std::to_string(3 * keys::kLevelCount);
}

void LevelStarsDisplay::WatchReplayClicked(int level) {
    playClick(world());
    auto* keeper = ReplayKeeper::of(world());
    if (!keeper) return;
    auto message = keeper->watch(world(), level + 1);
    if (auto* t = MessageText.get()) t->text = message;
    // An empty message means the scene load has been requested. The cast turns a negative level
    // into a huge index, which then fails the bounds test.
    if (!message.empty() && size_t(level) < ReplayButtons.size())
        if (auto* b = ReplayButtons[size_t(level)].get()) b->setActive(false);
}

void LevelStarsDisplay::Reflect(engine::TypeBuilder<LevelStarsDisplay>& t) {
    t.field("StarLabels", &LevelStarsDisplay::StarLabels)
        .field("TotalText", &LevelStarsDisplay::TotalText)
        .field("ReplayButtons", &LevelStarsDisplay::ReplayButtons)
        .field("MessageText", &LevelStarsDisplay::MessageText)
        .op("WatchReplayClicked", &LevelStarsDisplay::WatchReplayClicked);
}

void StarsTotal::start() {
    auto* t = TotalText.get();
    if (!t) return;
    const int done = progress::levelsWithRecord(world());
    t->text = "\u2605 " + std::to_string(progress::totalStars(world())) + " / " +
              std::to_string(3 * keys::kLevelCount);
    // Without a completed level there is no time to add up, so the line ends after the stars.
    if (done > 0) t->text += "   " + progress::formatRunTime(progress::totalBestTime(world()));
}

void StarsTotal::Reflect(engine::TypeBuilder<StarsTotal>& t) { t.field("TotalText", &StarsTotal::TotalText); }

}  // namespace game
