#include "game/progress/LevelStarsDisplay.hpp"

#include "game/progress/LevelProgress.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void LevelStarsDisplay::start() {
    for (size_t i = 0; i < StarLabels.size(); ++i)
        if (auto* t = StarLabels[i].get()) {
            const auto rec = progress::readRecord(world(), int(i) + 1);
            t->text = rec.bestTime > 0 ? progress::starText(rec.stars) : "";
        }
    if (auto* t = TotalText.get())
        t->text = "\u2605 " + std::to_string(progress::totalStars(world())) + " / " +
                  std::to_string(3 * keys::kLevelCount);
}

void LevelStarsDisplay::Reflect(engine::TypeBuilder<LevelStarsDisplay>& t) {
    t.field("StarLabels", &LevelStarsDisplay::StarLabels).field("TotalText", &LevelStarsDisplay::TotalText);
}

void StarsTotal::start() {
    auto* t = TotalText.get();
    if (!t) return;
    const int done = progress::levelsWithRecord(world());
    t->text = "\u2605 " + std::to_string(progress::totalStars(world())) + " / " +
              std::to_string(3 * keys::kLevelCount);
    if (done > 0) t->text += "   " + progress::formatRunTime(progress::totalBestTime(world()));
}

void StarsTotal::Reflect(engine::TypeBuilder<StarsTotal>& t) { t.field("TotalText", &StarsTotal::TotalText); }

}  // namespace game
