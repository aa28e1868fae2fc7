/*
 * Sources forward play and stop to the backend held by their world's AudioSystem, and work without
 * one: the calls are still traced, but nothing plays. Each source keeps only a started flag;
 * whether it still sounds is the backend's answer. Focus is sampled in late update, and gains use
 * that value until the next one.
 */
#include "engine/audio/audio_source.hpp"

#include <algorithm>
#include <cmath>

#include "engine/audio/null_audio_backend.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

namespace engine {

AudioSystem::AudioSystem() : backend_(std::make_shared<NullAudioBackend>()) {}

void AudioSystem::setBackend(std::shared_ptr<AudioBackend> b) {
    backend_ = b ? std::move(b) : std::make_shared<NullAudioBackend>();
    // A new backend missed the earlier call, and setSuspended() ignores repeats, so it must be
    // told here.
    if (suspended_) backend_->setSuspended(true);
}

void AudioSystem::setSuspended(bool suspended) {
    if (suspended == suspended_) return;
    suspended_ = suspended;
    backend_->setSuspended(suspended);
}

void AudioSystem::onLateUpdate(World& w) {
    unfocused_ = !w.input().hasFocus();
    backend_->update(w, unfocused_ ? 0.f : volume);
}

AudioSystem* AudioSource::system() const { return world().system<AudioSystem>(); }

void AudioSource::Play() {
    if (!isActiveAndEnabled()) return;
    started_ = true;
    world().trace().emit({{"ev", "audio"}, {"object", name()}, {"action", "play"}});
    if (auto* s = system()) s->backend().play(*this);
}

void AudioSource::Stop() {
    // The backend is told even when nothing was started; only the trace depends on the flag.
    bool was = started_;
    started_ = false;
    if (auto* s = system()) s->backend().stop(*this);
    if (was) world().trace().emit({{"ev", "audio"}, {"object", name()}, {"action", "stop"}});
}

bool AudioSource::isPlaying() const {
    auto* s = system();
    return started_ && s && s->backend().playing(*this);
}

float AudioSource::mixGain() const {
    if (mute) return 0;
    auto* s = system();
    const float global = s ? (s->mutedWhileUnfocused() ? 0.f : s->volume) : 1.f;
    // A looping "engine", or "music" without loop, follows effectsVolume.
    const bool music = loop && (clip == "music" || clip == "dance");
    const float own = s ? (music ? s->musicVolume : s->effectsVolume) : 1.f;
    const float g = volume * global * own;
    // NaN would pass through clamp, so it becomes silence. Volume 0.8, global 0.5 and own 0.5 give
    // 0.2; a product of 3 gives 1.
    return std::isnan(g) ? 0.f : std::clamp(g, 0.f, 1.f);
}

void AudioSource::onEnable() {
    if (playOnAwake) Play();
}

void AudioSource::onDisable() {
    if (started_) Stop();
}

void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("mute", &AudioSource::mute)
        .op("Play", &AudioSource::Play)
        .op("Stop", &AudioSource::Stop);
}

void registerAudioTypes() { typeOf<AudioSource>(); }

}  // namespace engine
