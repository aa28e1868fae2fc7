#pragma once
// Small shared steps of the level's handlers (the click is game/state's playClick): named sounds, the global
// volume and the interstitial; the stored keys are game/state/PrefKeys.hpp. Every helper tolerates a missing
// service or object (small tests run without them) instead of crashing.
#include <string_view>

#include "engine/ads/ad_mediation.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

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

/// Switches a referenced object on or off; an empty reference is skipped.
inline void setActive(const engine::Ref<engine::GameObject>& r, bool on) {
    if (auto* g = r.get()) g->setActive(on);
}

using engine::refTo;

}  // namespace game::level
