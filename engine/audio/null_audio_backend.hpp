#pragma once
// The device-less backend (headless runs, tests): nothing is heard, but it keeps the same books as
// the device. A loop plays until stopped; a one-shot ends once the frames' unscaled time, times
// its pitch, reaches the clip's length, so isPlaying() turns false as it would with sound.
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/audio/source_tracking.hpp"

namespace engine {

class NullAudioBackend : public AudioBackend {
  public:
    void play(AudioSource& s) override;
    void stop(AudioSource& s) override;
    bool playing(const AudioSource& s) const override;
    void update(World& w, float globalVolume) override;

  private:
    struct Entry {
        Ref<AudioSource> source;
        const AudioSource* key = nullptr;
        double position = 0;  // seconds of clip played
        double length = 0;    // seconds; 0 for an unknown clip
        bool loop = false;
    };
    std::vector<Entry> entries_;
    audio::UnknownClips unknown_;
};

}  // namespace engine
