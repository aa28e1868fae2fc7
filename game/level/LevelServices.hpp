#pragma once
// Small shared steps of the level's handlers (the click is game/state's playClick): named sounds, the global
// volume and the interstitial. Every helper tolerates a missing service or object (small tests
// run without them) instead of crashing.
#include <string_view>

#include "engine/ads/ad_mediation.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/state/ClickSound.hpp"

namespace game::level {

/// Plays the audio source of the active scene object `name`, when there is one.
inline void playSound(engine::World& w, std::string_view name) {
    if (auto* g = w.find(name))
        if (auto* a = g->getComponent<engine::AudioSource>()) a->Play();
}

inline void stopSound(engine::World& w, std::string_view name) {
    if (auto* g = w.find(name))
        if (auto* a = g->getComponent<engine::AudioSource>()) a->Stop();
}

/// 0 mutes everything, 1 is full volume.
inline void setVolume(engine::World& w, float v) {
    if (auto* a = w.system<engine::AudioSystem>()) a->volume = v;
}

/// Shows an interstitial when one is ready; never waits for it.
inline void showInterstitial(engine::World& w) {
    if (w.services.ads) w.services.ads->showInterstitial();
}

inline int prefInt(engine::World& w, std::string_view key, int def) {
    return w.services.prefs ? w.services.prefs->getInt(key, def) : def;
}

inline float prefFloat(engine::World& w, std::string_view key, float def) {
    return w.services.prefs ? w.services.prefs->getFloat(key, def) : def;
}

inline void setPrefInt(engine::World& w, std::string_view key, int v) {
    if (w.services.prefs) w.services.prefs->setInt(key, v);
}

/// Switches a referenced object on or off; an empty reference is skipped.
inline void setActive(const engine::Ref<engine::GameObject>& r, bool on) {
    if (auto* g = r.get()) g->setActive(on);
}

using engine::refTo;

}  // namespace game::level
