/*
 * Decides at start whether the end-of-game dialog is due, from the unlock counter and a stored
 * shown flag, and fills its text from the totals that LevelProgress sums over the level records.
 * Closing only hides the dialog, since the flag is already stored by then.
 */
#include "game/progress/AllLevelsComplete.hpp"

#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/level/LevelServices.hpp"
#include "game/progress/LevelProgress.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void AllLevelsComplete::start() {
    // Hidden first, so each early return below leaves the dialog closed.
    level::setActive(Dialog, false);
    auto* prefs = world().services.prefs;
    // "totalLevels" passes the last level only when level 55 was completed as the highest.
    if (!prefs || readPref(world(), keys::totalLevels) <= keys::kLevelCount) return;
    if (prefs->getInt(progress::kAllLevelsCompleteShown, 0) != 0) return;
    // Stored before the dialog opens, so leaving without pressing Close still counts as shown.
    prefs->setInt(progress::kAllLevelsCompleteShown, 1);
    if (auto* t = MessageText.get())
        t->text = "All " + std::to_string(keys::kLevelCount) + " levels complete!\n\u2605 " +
                  std::to_string(progress::totalStars(world())) + " / " +
                  std::to_string(3 * keys::kLevelCount) + "   Total time " +
                  progress::formatRunTime(progress::totalBestTime(world()));
    level::setActive(Dialog, true);
}

void AllLevelsComplete::CloseClicked() {
    playClick(world());
    level::setActive(Dialog, false);
}

void AllLevelsComplete::Reflect(engine::TypeBuilder<AllLevelsComplete>& t) {
    t.field("Dialog", &AllLevelsComplete::Dialog)
        .field("MessageText", &AllLevelsComplete::MessageText)
        .op("CloseClicked", &AllLevelsComplete::CloseClicked);
}

}  // namespace game
