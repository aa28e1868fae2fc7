#pragma once
// Audio sources and the global volume. The mixer behind them is an AudioBackend: the SDL device
// on desktop (sdl_audio_backend.hpp), a null device headless that still tracks what plays and ends
// one-shots after their clip's length (null_audio_backend.hpp). Every play and stop is traced.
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
    /// Once per frame, after the game's update and late update (AudioSystem calls it): copies
    /// each playing source's current volume, mute and pitch (the engine hum's pitch follows the
    /// bus's speed), and `globalVolume`, to its voice; advances a device-less clock by the
    /// frame's unscaled time; forgets sources that ended or were destroyed.
    virtual void update(World&, float /*globalVolume*/) {}
    /// Stops the device's output (the app went to the background) or starts it again; the voices
    /// keep their places and go on from there.
    virtual void setSuspended(bool) {}
};

/// Global audio state, one per world (added as a system).
class AudioSystem : public System {
  public:
    AudioSystem();
    /// 0 mutes everything, 1 is full volume.
    float volume = 1;
    /// The player's own levels (settings), 0..1: looping music clips and everything else.
    float musicVolume = 1, effectsVolume = 1;
    /// Output is silent while the window is out of focus, whatever the game set; `volume` stays.
    bool mutedWhileUnfocused() const { return unfocused_; }
    /// Installs a backend (null: back to the device-less one). Sources already playing on the
    /// previous backend are not carried over.
    void setBackend(std::shared_ptr<AudioBackend> b);
    /// The device stopped while the app is in the background (see AudioBackend::setSuspended);
    /// a backend installed meanwhile starts stopped too.
    void setSuspended(bool suspended);
    bool suspended() const { return suspended_; }
    AudioBackend& backend() { return *backend_; }
    /// Hands the frame's source settings and the global volume to the backend.
    void onLateUpdate(World& w) override;

  private:
    std::shared_ptr<AudioBackend> backend_;
    bool unfocused_ = false;
    bool suspended_ = false;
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
    /// What the mixer applies: volume times the global volume, 0 when muted, within [0, 1].
    float mixGain() const;
    void onEnable() override;
    void onDisable() override;
    static void Reflect(TypeBuilder<AudioSource>& t);

  private:
    AudioSystem* system() const;
    bool started_ = false;  // between Play and Stop (a one-shot may have ended meanwhile)
};

void registerAudioTypes();

}  // namespace engine
