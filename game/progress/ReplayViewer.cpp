/*
 * Connects the replay controls of a level to the world's ReplayKeeper, which holds the playback
 * state. update() polls the keeper: during playback it refreshes the panel and status text,
 * otherwise it decides once whether to offer the watch button. Pause, speed and camera clicks only
 * change the keeper, so their effect reaches the status text at the next update().
 */
#include "game/progress/ReplayViewer.hpp"

#include "game/level/LevelServices.hpp"
#include "game/progress/LevelRecord.hpp"
#include "game/progress/ReplayKeeper.hpp"
#include "game/state/ClickSound.hpp"

namespace game {

void ReplayViewer::start() {
    level::setActive(WatchButton, false);
    if (auto* t = MessageText.get()) t->text.clear();
    watchShown_ = false;
}

void ReplayViewer::update() {
    auto* keeper = ReplayKeeper::of(world());
    if (!keeper) return;
    if (keeper->playing()) {
        level::setActive(Panel, true);
        level::setActive(WatchButton, false);
        if (auto* t = StatusText.get()) {
            // Finished is tested before paused, so a replay that is both reads "Replay over".
            std::string s = keeper->finished() ? "Replay over"
                            : keeper->paused() ? "Replay paused"
                                               : "Replay";
            s += "   " + std::to_string(keeper->speed()) + "x   " + (keeper->orbit() ? "orbit" : "follow");
            if (t->text != s) t->text = s;
        }
        return;
    }
    // Offered once the run is over and its level has a replay (this run's, or an older best).
    if (!watchShown_) {
        auto* rec = world().findObjectOfType<LevelRecord>(true);
        if (rec && rec->lastLevel() > 0 && !keeper->saving()) {
            level::setActive(WatchButton, keeper->hasReplay(rec->lastLevel()));
            // Set even when hasReplay() said no, so the question is settled once per start(). It
            // also keeps update() from bringing back a button that WatchReplayClicked() has
            // hidden. While the keeper is saving or no level is recorded, it stays false and the
            // next update() tries again.
            watchShown_ = true;
        }
    }
}

void ReplayViewer::WatchReplayClicked() {
    playClick(world());
    auto* keeper = ReplayKeeper::of(world());
    auto* rec = world().findObjectOfType<LevelRecord>(true);
    if (!keeper || !rec || rec->lastLevel() == 0) return;
    keeper->flush();  // the writer may still be saving this very run
    time().timeScale = 1;
    auto message = keeper->watch(world(), rec->lastLevel());
    // An empty message wipes the text of an earlier failed attempt; a non-empty one is shown and
    // takes the button away.
    if (auto* t = MessageText.get()) t->text = message;
    if (!message.empty()) level::setActive(WatchButton, false);
}

void ReplayViewer::PauseClicked() {
    if (auto* k = ReplayKeeper::of(world())) k->setPaused(!k->paused());
}

void ReplayViewer::SpeedClicked(int framesPerTick) {
    if (auto* k = ReplayKeeper::of(world())) k->setSpeed(framesPerTick);
}

void ReplayViewer::CameraClicked() {
    if (auto* k = ReplayKeeper::of(world())) k->setOrbit(!k->orbit());
}

void ReplayViewer::ExitClicked() {
    playClick(world());
    if (auto* k = ReplayKeeper::of(world())) k->stopWatching(world(), "LevelSelection");
}

void ReplayViewer::Reflect(engine::TypeBuilder<ReplayViewer>& t) {
    t.field("Panel", &ReplayViewer::Panel)
        .field("StatusText", &ReplayViewer::StatusText)
        .field("MessageText", &ReplayViewer::MessageText)
        .field("WatchButton", &ReplayViewer::WatchButton)
        .op("WatchReplayClicked", &ReplayViewer::WatchReplayClicked)
        .op("PauseClicked", &ReplayViewer::PauseClicked)
        .op("SpeedClicked", &ReplayViewer::SpeedClicked)
        .op("CameraClicked", &ReplayViewer::CameraClicked)
        .op("ExitClicked", &ReplayViewer::ExitClicked);
}

}  // namespace game
