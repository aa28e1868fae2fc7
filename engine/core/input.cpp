/*
 * Turns the events queued since the last frame into the state the getters report until the next
 * call. beginFrame() applies the key, pointer, text and focus queues and empties them, so an event
 * is applied once. Application events stay queued for takeAppEvents().
 */
#include "engine/core/input.hpp"

namespace engine {

void Input::beginFrame() {
    arrowsClaimedLastFrame_ = arrowsClaimed_;
    arrowsClaimed_ = false;
    down_ = 0;
    // A tap is held for one frame: queued before frame 5, it goes down there and is released here
    // in frame 6, ahead of new presses so that a second tap holds again.
    for (auto k : releaseNext_) held_ &= ~bit(k);
    releaseNext_.clear();
    for (auto k : queuedDown_) {
        down_ |= bit(k);
        held_ |= bit(k);
    }
    // Releases follow presses, so a key pressed and let go between two frames still reports
    // getKeyDown() but not getKey().
    for (auto k : queuedUp_) held_ &= ~bit(k);
    releaseNext_ = tapped_;
    tapped_.clear();
    // A key press hands the screen to the keys, a touch (or the mouse) back to the fingers.
    if (!queuedDown_.empty()) lastTouch_ = false;
    // Tested after the keys, so a touch wins when both arrive in one frame.
    if (!queuedPointers_.empty()) lastTouch_ = true;
    queuedDown_.clear();
    queuedUp_.clear();
    pointers_ = std::move(queuedPointers_);
    queuedPointers_.clear();
    text_ = std::move(queuedText_);
    queuedText_.clear();
    // Several changes in one frame collapse to where they end; a loss and regain both show.
    focusLost_ = focusGained_ = false;
    // Repeats of the current state are skipped. Starting focused, the queue false, true sets both
    // flags and ends focused.
    for (bool f : queuedFocus_) {
        if (f == focused_) continue;
        focused_ = f;
        (f ? focusGained_ : focusLost_) = true;
    }
    queuedFocus_.clear();
}

std::string_view keyName(Key k) {
    switch (k) {
        case Key::Back:
            return "Back";
        case Key::F:
            return "F";
        case Key::Return:
            return "Enter";
        case Key::Control:
            return "Control";
        case Key::Space:
            return "Space";
        case Key::W:
            return "W";
        case Key::A:
            return "A";
        case Key::S:
            return "S";
        case Key::D:
            return "D";
        case Key::Up:
            return "Up arrow";
        case Key::Down:
            return "Down arrow";
        case Key::Left:
            return "Left arrow";
        case Key::Right:
            return "Right arrow";
        case Key::Escape:
            return "Escape";
        case Key::Backspace:
            return "Backspace";
        case Key::F11:
            return "F11";
        case Key::N:
            return "N";
        case Key::C:
            return "C";
        case Key::R:
            return "R";
        case Key::Tab:
            return "Tab";
        case Key::H:
            return "H";
        case Key::E:
            return "E";
        case Key::Count:
            break;
    }
    return "";
}

}  // namespace engine
