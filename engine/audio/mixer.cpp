/*
 * Mixes the voices into one mono buffer and copies it to every output channel. set and stop only
 * change a voice's targets or flags; mixVoice carries them out sample by sample, moving the gain,
 * reading the clip and marking the voice done. A done voice is skipped from then on but stays in
 * the list until removeFinished runs, so the owner has to call that regularly.
 */
#include "engine/audio/mixer.hpp"

#include <algorithm>
#include <cmath>

namespace engine::audio {

namespace {
constexpr int kChunk = 1024;  // frames mixed at a time; the scratch buffer never grows in the callback
}

float clampGain(float g) { return std::isnan(g) ? 0.f : std::clamp(g, 0.f, 1.f); }
float clampPitch(float p) { return std::isnan(p) ? 1.f : std::clamp(p, Mixer::kMinPitch, Mixer::kMaxPitch); }

// At 44100 Hz the ramp step is 1 / (0.008 * 44100), about 0.00283, so a fade from full gain takes
// some 353 samples.
Mixer::Mixer(int outputRate)
    : outputRate_(outputRate > 0 ? outputRate : kClipRate),
      rampStep_(float(1.0 / (kRampSeconds * outputRate_))),
      scratch_(kChunk, 0.f) {
    voices_.reserve(64);
}

Mixer::Voice* Mixer::find(VoiceId id) {
    for (auto& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}
const Mixer::Voice* Mixer::find(VoiceId id) const { return const_cast<Mixer*>(this)->find(id); }

Mixer::VoiceId Mixer::start(const Clip* clip, bool loop, float gain, float pitch) {
    Voice v;
    v.id = next_++;
    // Zero is skipped when the counter wraps, so it is never the id of a voice.
    if (next_ == 0) next_ = 1;
    v.clip = clip;
    v.loop = loop;
    v.gain = v.target = clampGain(gain);
    v.pitch = clampPitch(pitch);
    voices_.push_back(v);
    return v.id;
}

void Mixer::set(VoiceId id, float gain, float pitch) {
    // A fading voice ignores new values; otherwise a later set could lift its target above 0 and
    // the fade would not finish.
    if (Voice* v = find(id); v && !v->stopping) {
        v->target = clampGain(gain);
        v->pitch = clampPitch(pitch);
    }
}

void Mixer::stop(VoiceId id) {
    if (Voice* v = find(id)) {
        v->stopping = true;
        v->target = 0;
    }
}

bool Mixer::active(VoiceId id) const {
    const Voice* v = find(id);
    return v && !v->done && !v->stopping;
}

void Mixer::mixVoice(Voice& v, float* mono, int frames) {
    const std::vector<float>* s = v.clip ? &v.clip->samples : nullptr;
    const size_t n = s ? s->size() : 0;
    if (n == 0) {
        // Silence: a one-shot is over at once, a loop (or a fade) just waits to be stopped.
        if (!v.loop || v.stopping) v.done = true;
        return;
    }
    // Clip samples per output sample: pitch 2 at 44100 Hz gives 2, and pitch 1 at 22050 Hz also
    // gives 2.
    const double step = double(v.pitch) * kClipRate / outputRate_;
    const float* data = s->data();
    for (int i = 0; i < frames; ++i) {
        if (v.gain != v.target)
            v.gain = v.gain < v.target ? std::min(v.target, v.gain + rampStep_)
                                       : std::max(v.target, v.gain - rampStep_);
        if (v.stopping && v.gain <= 0) {
            v.done = true;
            return;
        }
        const size_t i0 = size_t(v.pos);
        const float frac = float(v.pos - double(i0));
        // The sample after the last one is the first again for a loop, silence for a one-shot.
        const float a = data[i0];
        const float b = i0 + 1 < n ? data[i0 + 1] : (v.loop ? data[0] : 0.f);
        mono[i] += v.gain * (a + (b - a) * frac);
        v.pos += step;
        if (v.pos >= double(n)) {
            if (!v.loop) {
                v.done = true;
                return;
            }
            // The remainder keeps the fraction, so the loop stays in time: 100.5 in a 100-sample
            // clip becomes 0.5. It also copes with a step longer than the clip.
            v.pos = std::fmod(v.pos, double(n));
        }
    }
}

void Mixer::mix(float* out, int frames, int channels) {
    channels = std::max(channels, 1);
    for (int done = 0; done < frames;) {
        const int m = std::min(kChunk, frames - done);
        std::fill_n(scratch_.data(), m, 0.f);
        for (auto& v : voices_)
            if (!v.done) mixVoice(v, scratch_.data(), m);
        float* o = out + size_t(done) * size_t(channels);
        for (int i = 0; i < m; ++i) {
            // Clamped only after the voices are summed: two at 0.7 give 1.4, written as 1.
            const float x = std::clamp(scratch_[size_t(i)], -1.f, 1.f);
            for (int c = 0; c < channels; ++c) o[size_t(i) * size_t(channels) + size_t(c)] = x;
        }
        done += m;
    }
}

void Mixer::removeFinished() {
    std::erase_if(voices_, [](const Voice& v) { return v.done; });
}

}  // namespace engine::audio
