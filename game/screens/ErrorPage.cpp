/*
 * Repairs the saved level once at start, then waits for the button or the back key, which share
 * one exit.
 */
#include "game/screens/ErrorPage.hpp"

#include <charconv>

#include "game/state/PrefKeys.hpp"

namespace game {

namespace {

/// N for a scene named "Level" + N, else 0.
int levelNumber(const std::string& scene) {
    constexpr std::string_view prefix = "Level";
    if (scene.size() <= prefix.size() || scene.compare(0, prefix.size(), prefix) != 0) return 0;
    int n = 0;
    auto* first = scene.data() + prefix.size();
    auto* last = scene.data() + scene.size();
    auto [end, ec] = std::from_chars(first, last, n);
    // The whole rest of the name must be a positive number: "Level12" gives 12, while
    // "LevelSelection", "Level3b" and a number too large for an int give 0.
    return ec == std::errc() && end == last && n > 0 ? n : 0;
}

}  // namespace

// Acts only if the saved level is the one that failed: 7 becomes 6, and 1 stays 1. Other scenes
// leave the progress untouched.
void ErrorPage::start() {
    // The level before the broken one is the last that could be played.
    if (int n = levelNumber(failedScene); n > 0 && readPref(world(), keys::CurrentLevel) == n)
        writePref(world(), keys::CurrentLevel, n > 1 ? n - 1 : 1);
}

void ErrorPage::update() {
    if (world().input().getKeyDown(engine::Key::Back)) MainMenuClicked();
}

void ErrorPage::MainMenuClicked() {
    // Back key and button can both fire before the scene changes; the flag lets only the first
    // start a load.
    if (leaving_) return;
    leaving_ = true;
    world().loadScene(menuScene);
}

void ErrorPage::Reflect(engine::TypeBuilder<ErrorPage>& t) {
    t.field("failedScene", &ErrorPage::failedScene)
        .field("menuScene", &ErrorPage::menuScene)
        .field("messageText", &ErrorPage::messageText)
        .op("MainMenuClicked", &ErrorPage::MainMenuClicked);
}

}  // namespace game
