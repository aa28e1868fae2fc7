/*
 * Turns the stored number of unlocked levels into lock overlays, and a click on a level into a
 * stored level and a delayed scene load. The level and back buttons do two independent things:
 * they set `check`, which lets the inherited updateLoading advance the overlay, and they start
 * LoadAfter, which waits and then loads the scene.
 */
#include "game/screens/LevelSelectionScript.hpp"

#include <algorithm>

#include "engine/ads/ad_mediation.hpp"
#include "engine/core/log.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

void LevelSelectionScript::start() {
    // The overlay counts scaled time; with a scale of 0 left over from an earlier scene it would
    // stand still.
    time().timeScale = 1;
    locks.assign(keys::kLevelCount, {});
    const std::int32_t unlocked = readPref(world(), keys::totalLevels);
    // Makes the newest unlocked level the current one until a button picks another.
    writePref(world(), keys::CurrentLevel, unlocked);
    if (auto* parent = world().findIncludingInactive("Locks"))
        for (int i = 0; i < keys::kLevelCount && i < parent->childCount(); ++i)
            locks[size_t(i)] = parent->child(i)->ref();
    // Every lock goes on first, then those of the open levels go off: with 3 unlocked, items 0 to
    // 2. If "Locks" is missing or has too few children, the remaining references stay empty and
    // setActive ignores them.
    for (auto& l : locks) game::setActive(l, true);
    // Levels 1 ... T are open; a T above 55 opens all of them and nothing more, below 1 none.
    const int open = std::clamp<std::int32_t>(unlocked, 0, keys::kLevelCount);
    for (int i = 0; i < open; ++i) game::setActive(locks[size_t(i)], false);
    // Enter plays the newest open level, where a returning player goes on from.
    if (auto* grid = world().findIncludingInactive("Levels"))
        for (int i = 0; i < grid->childCount(); ++i)
            if (auto* b = grid->child(i)->getComponent<engine::Button>()) b->isDefault = i == open - 1;
}

// The level is stored before the wait starts, so it is in place when the garage loads.
void LevelSelectionScript::LevelButtonClicked(int level) {
    playClick(world());
    if (auto* ads = world().services.ads) ads->showInterstitial();
    writePref(world(), keys::CurrentLevel, saturatingAdd(level, 1));
    game::setActive(Loading, true);
    check = true;
    StartCoroutine(LoadAfter(1.f, "BusSelection"));
    engine::Log::write("Currentr Level is " + std::to_string(readPref(world(), keys::CurrentLevel, 0)));
}

void LevelSelectionScript::BackButtonClicked() {
    playClick(world());
    game::setActive(Loading, true);
    check = true;
    StartCoroutine(LoadAfter(2.5f, "ModeSelection"));
}

void LevelSelectionScript::SelectButtonClicked() { playClick(world()); }

void LevelSelectionScript::showAd() {
    if (auto* ads = world().services.ads) ads->showInterstitial();
}

// Loads the garage after the same wait as a level click, but without showing the overlay or
// storing a level.
void LevelSelectionScript::LoadBusSelection() { StartCoroutine(LoadAfter(1.f, "BusSelection")); }

// `scene` is taken by value on purpose: the coroutine keeps its own copy across the wait, when the
// caller's temporary string is long gone.
engine::Co LevelSelectionScript::LoadAfter(float seconds, std::string scene) {
    co_await engine::WaitSeconds{seconds};
    world().loadSceneAsync(scene);
}

void LevelSelectionScript::Reflect(engine::TypeBuilder<LevelSelectionScript>& t) {
    t.field("locks", &LevelSelectionScript::locks);
    reflectLoading(t);
    t.op("LevelButtonClicked", &LevelSelectionScript::LevelButtonClicked)
        .op("BackButtonClicked", &LevelSelectionScript::BackButtonClicked)
        .op("SelectButtonClicked", &LevelSelectionScript::SelectButtonClicked)
        .op("showAd", &LevelSelectionScript::showAd)
        .op("LoadBusSelection", &LevelSelectionScript::LoadBusSelection);
}

}  // namespace game
