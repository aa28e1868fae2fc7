#include "engine/core/input.hpp"

namespace engine {

void Input::beginFrame() {
    down_ = 0;
    for (auto k : releaseNext_) held_ &= ~bit(k);
    releaseNext_.clear();
    for (auto k : queuedDown_) {
        down_ |= bit(k);
        held_ |= bit(k);
    }
    for (auto k : queuedUp_) held_ &= ~bit(k);
    releaseNext_ = tapped_;
    tapped_.clear();
    // A key press hands the screen to the keys, a touch (or the mouse) back to the fingers.
    if (!queuedDown_.empty()) lastTouch_ = false;
    if (!queuedPointers_.empty()) lastTouch_ = true;
    queuedDown_.clear();
    queuedUp_.clear();
    pointers_ = std::move(queuedPointers_);
    queuedPointers_.clear();
    text_ = std::move(queuedText_);
    queuedText_.clear();
    // Several changes in one frame collapse to where they end; a loss and regain both show.
    focusLost_ = focusGained_ = false;
    for (bool f : queuedFocus_) {
        if (f == focused_) continue;
        focused_ = f;
        (f ? focusGained_ : focusLost_) = true;
    }
    queuedFocus_.clear();
}

}  // namespace engine
