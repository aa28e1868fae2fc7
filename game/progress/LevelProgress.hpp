#pragma once
// A level's record beyond the unlock: the best time from the objective's OK to the complete
// dialog and the stars it earned, one pair of keys per numbered level. The keys sit beside the
// game's original ones and are read with defaults, so a store from before them reads as "never
// completed" and nothing of the original keys changes.
#include <cstdint>
#include <string>

namespace engine {
class World;
}

namespace game::progress {

/// "Level" + n + "BestTime" (float, seconds, default 0 = never completed).
std::string bestTimeKey(int level);
/// "Level" + n + "Stars" (integer 0 ... 3, default 0).
std::string starsKey(int level);
/// "AllLevelsCompleteShown" (integer, default 0): 1 once the end-of-game dialog has been shown.
inline constexpr const char* kAllLevelsCompleteShown = "AllLevelsCompleteShown";

/// Stars for a run of `seconds` against the level's two thresholds: 3 at or under `threeStar`,
/// 2 at or under `twoStar`, otherwise 1. A completed level always earns at least one.
int starsFor(float seconds, float threeStar, float twoStar);

struct Record {
    float bestTime = 0;  ///< seconds; 0 = never completed
    int stars = 0;
};
Record readRecord(engine::World& w, int level);

/// The outcome of storing one completed run.
struct RunResult {
    int stars = 0;           ///< of this run
    bool newBest = false;    ///< strictly faster than the stored best (the first completion is not)
    bool firstTime = false;  ///< the level had no record
    Record stored;           ///< what the store holds afterwards
};
/// Stores a completed run: the best time when it is faster (or the first), the stars when more.
RunResult storeRun(engine::World& w, int level, float seconds, float threeStar, float twoStar);

/// Sums over levels 1 ... 55.
int totalStars(engine::World& w);
float totalBestTime(engine::World& w);
int levelsWithRecord(engine::World& w);

/// "1:05.3": minutes, seconds and tenths, truncated (a time is never shown better than it was);
/// "1:02:05.5" from an hour on.
std::string formatRunTime(float seconds);
/// "★★☆" for 2 of 3.
std::string starText(int stars);

}  // namespace game::progress
