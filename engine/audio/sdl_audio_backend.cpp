/*
 * Connects audio sources on the main thread to the mixer voices that SDL's callback turns into
 * sound. play() starts a voice and records it in entries_, update() passes each live source's gain
 * and pitch to its voice and drops entries that are over, and stop() fades the voice out. Once the
 * device runs, the mixer and the frame counter are used under the device lock; entries_ needs none
 * because the callback never reads it. update() has to keep being called, since nothing else here
 * clears finished voices out of the mixer.
 */
#include "engine/audio/sdl_audio_backend.hpp"

#include <SDL.h>

#include "engine/audio/clips.hpp"
#include "engine/core/world.hpp"

namespace engine {

Result<std::shared_ptr<SdlAudioBackend>> SdlAudioBackend::open() {
    for (auto& name : audio::clipNames()) audio::findClip(name);  // render them before the device runs
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return fail(std::string("SDL audio: ") + SDL_GetError());
    }
    std::shared_ptr<SdlAudioBackend> b(new SdlAudioBackend());
    SDL_AudioSpec want{}, have{};
    want.freq = audio::kClipRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;  // ~23 ms a callback
    want.callback = &SdlAudioBackend::callback;
    want.userdata = b.get();
    // The mixer is made before the device can call back, and we take whatever channel count the
    // device prefers; rate and sample format are converted by SDL.
    b->mixer_ = std::make_unique<audio::Mixer>(audio::kClipRate);
    b->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (b->device_ == 0) {
        // The reason is copied before the subsystem shuts down. device_ is still 0 here, so the
        // destructor returns early and the subsystem is released just once.
        std::string why = std::string("cannot open an audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return fail(std::move(why));
    }
    // SDL opens the device paused, so the channel count is in place before the first callback
    // divides by it.
    b->channels_ = have.channels;
    if (const char* d = SDL_GetCurrentAudioDriver()) b->driver_ = d;
    SDL_PauseAudioDevice(b->device_, 0);
    return b;
}

SdlAudioBackend::~SdlAudioBackend() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback; none follows
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioBackend::lock() const { SDL_LockAudioDevice(device_); }
void SdlAudioBackend::unlock() const { SDL_UnlockAudioDevice(device_); }

void SdlAudioBackend::callback(void* self, uint8_t* stream, int bytes) {
    // SDL holds the device lock around the callback.
    auto* b = static_cast<SdlAudioBackend*>(self);
    // On a stereo device 8192 bytes are 2048 floats, which makes 1024 frames.
    const int frames = bytes / int(sizeof(float)) / b->channels_;
    b->mixer_->mix(reinterpret_cast<float*>(stream), frames, b->channels_);
    b->framesMixed_ += uint64_t(frames);
}

void SdlAudioBackend::play(AudioSource& s) {
    const audio::Clip* clip = audio::findClip(s.clip);
    if (!clip) unknown_.note(s);
    const float gain = s.mixGain();
    lock();
    for (auto& e : entries_)
        if (e.key == &s) mixer_->stop(e.voice);  // playing again restarts from the top
    // A null clip still gets a voice and an entry, so an unknown loop counts as playing until it
    // is stopped.
    const auto voice = mixer_->start(clip, s.loop, gain, s.pitch);
    unlock();
    std::erase_if(entries_, [&](const Entry& e) { return e.key == &s; });
    entries_.push_back({s.ref<AudioSource>(), &s, voice, false});
}

void SdlAudioBackend::stop(AudioSource& s) {
    lock();
    for (auto& e : entries_)
        if (e.key == &s) mixer_->stop(e.voice);
    unlock();
    std::erase_if(entries_, [&](const Entry& e) { return e.key == &s; });
}

bool SdlAudioBackend::playing(const AudioSource& s) const {
    // The address finds the entry, then same() rejects one left by a dead source whose address `s`
    // now reuses.
    for (auto& e : entries_)
        if (e.key == &s) return !e.ended && audio::same(e.source, s);
    return false;
}

void SdlAudioBackend::setSuspended(bool suspended) { SDL_PauseAudioDevice(device_, suspended ? 1 : 0); }

void SdlAudioBackend::update(World&, float globalVolume) {
    lock();
    for (auto& e : entries_) {
        AudioSource* s = e.source.get();
        // The source was destroyed without a stop(), so its voice is faded here; a loop would
        // otherwise play on.
        if (!s) {
            mixer_->stop(e.voice);
            e.ended = true;
            continue;
        }
        (void)globalVolume;  // in mixGain, with the player's music and effects levels
        mixer_->set(e.voice, s->mixGain(), s->pitch);
        e.ended = !mixer_->active(e.voice);
    }
    mixer_->removeFinished();
    unlock();
    std::erase_if(entries_, [](const Entry& e) { return e.ended; });
}

uint64_t SdlAudioBackend::framesMixed() const {
    lock();
    const uint64_t n = framesMixed_;
    unlock();
    return n;
}

size_t SdlAudioBackend::voiceCount() const {
    lock();
    const size_t n = mixer_->voiceCount();
    unlock();
    return n;
}

}  // namespace engine
