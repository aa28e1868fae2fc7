#pragma once
// The software mixer behind the SDL device: voices reading clips at a pitch-scaled rate with
// linear interpolation, summed into a float buffer. No device and no locking here: the owner
// serialises calls (the SDL backend holds the audio device lock around every call).
#include <cstdint>
#include <vector>

#include "engine/audio/clips.hpp"

namespace engine::audio {

class Mixer {
  public:
    using VoiceId = uint32_t;
    static constexpr float kMinPitch = 0.1f, kMaxPitch = 4.f;
    /// Gain changes and stops glide over this long, so a volume step or a stop never clicks.
    static constexpr double kRampSeconds = 0.008;

    explicit Mixer(int outputRate = kClipRate);

    /// Starts `clip` (null: silence; a silent one-shot ends at the next mix). `gain` is the
    /// source volume times the global volume, clamped to [0, 1]; `pitch` is a playback-rate
    /// factor clamped to [kMinPitch, kMaxPitch]. A voice starts at its gain without a ramp.
    VoiceId start(const Clip* clip, bool loop, float gain, float pitch);
    /// New gain and pitch for a voice, effective from the next mix (gain glides there).
    void set(VoiceId id, float gain, float pitch);
    /// Fades the voice out and drops it.
    void stop(VoiceId id);
    /// Still sounding as the player hears it: started, not stopped, and (one-shot) not at its end.
    bool active(VoiceId id) const;
    /// Writes `frames` frames of `channels` interleaved samples into `out` (overwriting it):
    /// the mono mix copied to every channel, clamped to [-1, 1].
    void mix(float* out, int frames, int channels = 1);
    /// Forgets voices that have ended or finished fading out.
    void removeFinished();
    size_t voiceCount() const { return voices_.size(); }

  private:
    struct Voice {
        VoiceId id = 0;
        const Clip* clip = nullptr;
        double pos = 0;  // in clip samples
        float gain = 0, target = 0;
        float pitch = 1;
        bool loop = false;
        bool stopping = false;  // fading to silence, then done
        bool done = false;
    };
    Voice* find(VoiceId id);
    const Voice* find(VoiceId id) const;
    void mixVoice(Voice& v, float* mono, int frames);

    int outputRate_;
    float rampStep_;  // gain change per output sample
    VoiceId next_ = 1;
    std::vector<Voice> voices_;
    std::vector<float> scratch_;
};

/// Clamps a gain to [0, 1]; not-a-number mutes.
float clampGain(float g);
/// Clamps a pitch to the mixer's range; not-a-number plays at 1.
float clampPitch(float p);

}  // namespace engine::audio
