/*
 * Keeps a list of playing sources and advances each one-shot by elapsed time instead of by
 * samples. play replaces a source's entry, and update drops those that have finished or whose
 * source is gone.
 */
#include "engine/audio/null_audio_backend.hpp"

#include "engine/audio/clips.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/core/world.hpp"

namespace engine {

void NullAudioBackend::play(AudioSource& s) {
    stop(s);  // playing again restarts from the top
    auto len = audio::clipSeconds(s.clip);
    if (!len) unknown_.note(s);
    entries_.push_back({s.ref<AudioSource>(), &s, 0, len.value_or(0), s.loop});
}

void NullAudioBackend::stop(AudioSource& s) {
    std::erase_if(entries_, [&](const Entry& e) { return e.key == &s; });
}

bool NullAudioBackend::playing(const AudioSource& s) const {
    for (auto& e : entries_)
        if (e.key == &s) return audio::same(e.source, s);
    return false;
}

void NullAudioBackend::update(World& w, float) {
    const double dt = w.time().unscaledDeltaTime;
    std::erase_if(entries_, [&](Entry& e) {
        AudioSource* s = e.source.get();
        if (!s) return true;
        if (e.loop) return false;
        // A one-second clip at pitch 2 ends after half a second; an unknown one-shot has length 0
        // and ends at the next update.
        e.position += dt * audio::clampPitch(s->pitch);
        return e.position >= e.length;
    });
}

}  // namespace engine
