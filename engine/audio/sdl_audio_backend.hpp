#pragma once
// The desktop's audio device through SDL2. The mixer runs in SDL's audio callback (the only thread
// besides the main one); every call from the main thread, and the callback itself, run under
// SDL's audio device lock, so the voice list is never seen half-changed. SDL stays behind this
// file: the header names no SDL type.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/audio/source_tracking.hpp"
#include "engine/core/result.hpp"

namespace engine {

class SdlAudioBackend : public AudioBackend {
  public:
    /// Synthesises the clips (once per process), opens the default output device at 44.1 kHz
    /// mono float (SDL converts for the hardware; SDL_AUDIODRIVER picks the driver) and starts
    /// it. Fails with the reason when no device opens; the caller keeps the null backend then.
    static Result<std::shared_ptr<SdlAudioBackend>> open();
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    void play(AudioSource& s) override;
    void stop(AudioSource& s) override;
    bool playing(const AudioSource& s) const override;
    void update(World& w, float globalVolume) override;
    /// Pauses the device (SDL_PauseAudioDevice): the callback stops, so no mixing is done.
    void setSuspended(bool suspended) override;

    /// The SDL audio driver in use ("pulseaudio", "alsa", "dummy", ...).
    const std::string& driver() const { return driver_; }
    /// Sample frames the callback has mixed so far.
    uint64_t framesMixed() const;
    /// Voices in the mixer, fading ones included.
    size_t voiceCount() const;

  private:
    SdlAudioBackend() = default;
    static void callback(void* self, uint8_t* stream, int bytes);
    void lock() const;
    void unlock() const;

    struct Entry {
        Ref<AudioSource> source;
        const AudioSource* key = nullptr;
        audio::Mixer::VoiceId voice = 0;
        bool ended = false;  // as of the last update (a one-shot reached its end)
    };
    uint32_t device_ = 0;
    int channels_ = 1;
    std::string driver_;
    std::unique_ptr<audio::Mixer> mixer_;  // guarded by the device lock
    uint64_t framesMixed_ = 0;             // guarded by the device lock
    std::vector<Entry> entries_;           // main thread only
    audio::UnknownClips unknown_;
};

}  // namespace engine
