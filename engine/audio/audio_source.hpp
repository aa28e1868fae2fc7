#pragma once
// Audio sources and the global volume. The mixer behind them is an AudioBackend: the SDL device
// on desktop, a null device headless that still tracks what plays. Every play and stop is traced.
#include <memory>
#include <string>

#include "engine/core/behaviour.hpp"

namespace engine {

class AudioSource;

/// The device side of audio; sources call it, it mixes.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void play(AudioSource&) {}
    virtual void stop(AudioSource&) {}
    /// Whether the source is still sounding (a one-shot ends by itself).
    virtual bool playing(const AudioSource&) const = 0;
};

/// Global audio state, one per world (added as a system).
class AudioSystem : public System {
public:
    AudioSystem();
    /// 0 mutes everything, 1 is full volume.
    float volume = 1;
    void setBackend(std::shared_ptr<AudioBackend> b) { backend_ = std::move(b); }
    AudioBackend& backend() { return *backend_; }

private:
    std::shared_ptr<AudioBackend> backend_;
};

class AudioSource : public Component {
public:
    static constexpr std::string_view kTypeName = "AudioSource";
    std::string clip;  // name of a synthesised clip: "click", "engine", "complete", "fail", "music", "dance"
    bool loop = false;
    bool playOnAwake = false;
    float volume = 1;
    float pitch = 1;
    bool mute = false;

    void Play();
    void Stop();
    bool isPlaying() const;
    void onEnable() override;
    void onDisable() override;
    static void Reflect(TypeBuilder<AudioSource>& t);

private:
    AudioSystem* system() const;
    bool started_ = false;  // between Play and Stop (a one-shot may have ended meanwhile)
};

void registerAudioTypes();

}  // namespace engine
