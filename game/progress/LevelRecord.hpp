#pragma once
// A numbered level's record keeper: when the level controller completes the level it hands over
// the driving time (from the objective's OK to the complete dialog, paused time excluded), and
// this stores the best time and stars and fills the complete dialog's record lines. The two star
// thresholds are scene data written by the level generator from the level's time allowance.
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/LevelCompletion.hpp"
#include "game/progress/LevelProgress.hpp"

namespace game {

class LevelRecord : public engine::Behaviour, public LevelCompletionListener {
  public:
    static constexpr std::string_view kTypeName = "LevelRecord";

    float ThreeStarTime = 60;                     ///< seconds: a run at or under this earns 3 stars
    float TwoStarTime = 80;                       ///< seconds: at or under this 2, above it 1
    engine::Ref<engine::Text> StarsText;          ///< "★★☆" of this run
    engine::Ref<engine::Text> BestTimeText;       ///< "Time 1:05.3 · Best 1:02.0"
    engine::Ref<engine::GameObject> NewBestText;  ///< "New best!": on only for a faster run

    /// Heard from the level controller on completion with the level number and the seconds
    /// driven. Does nothing outside the numbered level's own scene (the free-roaming scene keeps
    /// no record) or on a second completion of the same run.
    void levelCompleted(engine::World& w, int level, float seconds) override;

    /// The last completed run of this scene (level 0 while none).
    int lastLevel() const { return level_; }
    float lastSeconds() const { return seconds_; }
    const progress::RunResult& lastResult() const { return result_; }

    void start() override;
    static void Reflect(engine::TypeBuilder<LevelRecord>& t);

  private:
    void completed(int level, float seconds);
    int level_ = 0;
    float seconds_ = 0;
    progress::RunResult result_;
};

}  // namespace game
