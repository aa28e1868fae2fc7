#include "engine/audio/audio_source.hpp"

#include <unordered_map>

namespace engine {

namespace {
/// Tracks sources without a device: a looping source plays until stopped, a one-shot counts as
/// playing until stopped too (there is no sample clock to end it).
class NullBackend : public AudioBackend {
public:
    void play(AudioSource& s) override { on_[&s] = true; }
    void stop(AudioSource& s) override { on_.erase(&s); }
    bool playing(const AudioSource& s) const override { return on_.count(&s) != 0; }

private:
    std::unordered_map<const AudioSource*, bool> on_;
};
}  // namespace

AudioSystem::AudioSystem() : backend_(std::make_shared<NullBackend>()) {}

AudioSystem* AudioSource::system() const { return world().system<AudioSystem>(); }

void AudioSource::Play() {
    if (!isActiveAndEnabled()) return;
    started_ = true;
    world().trace().emit({{"ev", "audio"}, {"object", name()}, {"action", "play"}});
    if (auto* s = system()) s->backend().play(*this);
}

void AudioSource::Stop() {
    bool was = started_;
    started_ = false;
    if (auto* s = system()) s->backend().stop(*this);
    if (was) world().trace().emit({{"ev", "audio"}, {"object", name()}, {"action", "stop"}});
}

bool AudioSource::isPlaying() const {
    auto* s = system();
    return started_ && s && s->backend().playing(*this);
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
