/*
 * Keeps each level's best time and stars in the preference store and derives totals and display
 * text from them. Reads go through readRecord(), which turns missing or unusable values into an
 * empty record, so storeRun() and the sums need no checks of their own. A best time of 0 means no
 * record throughout.
 */
#include "game/progress/LevelProgress.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/state/PrefKeys.hpp"

namespace game::progress {

std::string bestTimeKey(int level) { return "Level" + std::to_string(level) + "BestTime"; }
std::string starsKey(int level) { return "Level" + std::to_string(level) + "Stars"; }

int starsFor(float seconds, float threeStar, float twoStar) {
    if (seconds <= threeStar) return 3;
    if (seconds <= twoStar) return 2;
    return 1;
}

Record readRecord(engine::World& w, int level) {
    Record r;
    auto* p = w.services.prefs;
    if (!p) return r;
    r.bestTime = p->getFloat(bestTimeKey(level), 0.f);
    // Clamping keeps a damaged value from inflating totalStars() beyond three per level.
    r.stars = std::clamp<std::int32_t>(p->getInt(starsKey(level), 0), 0, 3);
    // A time that is not a positive number is no record (hand-edited or damaged store).
    if (!(r.bestTime > 0) || !std::isfinite(r.bestTime)) r.bestTime = 0;
    return r;
}

RunResult storeRun(engine::World& w, int level, float seconds, float threeStar, float twoStar) {
    RunResult out;
    const Record before = readRecord(w, level);
    // A stored time of 0 would read back as never completed, so the shortest run counts as 0.01 s.
    seconds = std::max(seconds, 0.01f);
    out.stars = starsFor(seconds, threeStar, twoStar);
    out.firstTime = before.bestTime == 0;
    out.newBest = !out.firstTime && seconds < before.bestTime;
    out.stored = before;
    auto* p = w.services.prefs;
    // Without a store the run still gets its stars, but counts as a first completion and leaves
    // `stored` empty.
    if (!p) return out;
    if (out.firstTime || out.newBest) {
        p->setFloat(bestTimeKey(level), seconds);
        out.stored.bestTime = seconds;
    }
    // Judged apart from the time, so a run can raise one without the other and stars never go
    // down.
    if (out.stars > before.stars) {
        p->setInt(starsKey(level), out.stars);
        out.stored.stars = out.stars;
    }
    return out;
}

int totalStars(engine::World& w) {
    int sum = 0;
    for (int n = 1; n <= keys::kLevelCount; ++n) sum += readRecord(w, n).stars;
    return sum;
}

float totalBestTime(engine::World& w) {
    double sum = 0;
    for (int n = 1; n <= keys::kLevelCount; ++n) sum += readRecord(w, n).bestTime;
    return float(sum);
}

int levelsWithRecord(engine::World& w) {
    int count = 0;
    for (int n = 1; n <= keys::kLevelCount; ++n) count += readRecord(w, n).bestTime > 0;
    return count;
}

std::string formatRunTime(float seconds) {
    // The small addend stops a product that rounds to just under a whole tenth from losing that
    // tenth. For example, 125.37 s gives 1253 tenths: 2 minutes with 53 tenths left, shown as
    // "2:05.3".
    const long tenths = long(std::floor(std::max(seconds, 0.f) * 10.f + 1e-3f));
    const long minutes = tenths / 600;
    const long rest = tenths - minutes * 600;
    const long secs = rest / 10;
    std::string s = (secs < 10 ? ":0" : ":") + std::to_string(secs) + "." + std::to_string(rest % 10);
    if (minutes < 60) return std::to_string(minutes) + s;
    return std::to_string(minutes / 60) + (minutes % 60 < 10 ? ":0" : ":") + std::to_string(minutes % 60) + s;
}

std::string starText(int stars) {
    std::string s;
    for (int i = 0; i < 3; ++i) s += i < stars ? "\u2605" : "\u2606";
    return s;
}

}  // namespace game::progress
