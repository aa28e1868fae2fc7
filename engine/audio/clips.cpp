#include "engine/audio/clips.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace engine::audio {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

struct ClipSpec {
    const char* name;
    double seconds;
    bool loop;
    std::vector<float> (*synthesize)(const ClipSpec&);
};

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

/// Deterministic white noise in [-1, 1].
struct Noise {
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2.f - 1.f;
    }
};

/// Samples being rendered. A circular buffer wraps note tails past the end to the start, so the
/// loop point is seamless; a one-shot buffer drops what would fall past its end.
struct Render {
    std::vector<float> s;
    bool circular;
    void add(long i, double v) {
        const long n = long(s.size());
        if (circular) {
            while (i >= n) i -= n;
            while (i < 0) i += n;
        } else if (i < 0 || i >= n)
            return;
        s[size_t(i)] += float(v);
    }
};

/// A pitched note: harmonic partials, an attack, an exponential decay, a raised-cosine release
/// after `dur` (so every note ends at exactly zero) and optional vibrato that eases in.
struct Tone {
    std::vector<double> partials{1.0};       // amplitude of harmonic k+1
    double attack = 0.005;                   // seconds
    double decay = 0;                        // 1/s, exponential
    double release = 0.05;                   // seconds after dur
    double detune = 0;                       // a second voice at f*(1+detune), half as loud
    double vibratoHz = 0, vibratoDepth = 0;  // depth as a frequency ratio
};

double smoothStep01(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

void addTone(Render& r, double start, double dur, double freq, double amp, const Tone& t) {
    const long first = std::lround(start * kClipRate);
    const long count = std::lround((dur + t.release) * kClipRate);
    // Oscillators as rotating unit phasors (cos, sin): one complex multiply a sample instead of
    // sine calls; vibrato re-derives the rotation each sample from the bent frequency.
    double c1 = 1, s1 = 0, c2 = 1, s2 = 0;
    const double w1 = kTwoPi * freq / kClipRate, w2 = w1 * (1 + t.detune);
    double rc1 = std::cos(w1), rs1 = std::sin(w1);
    const double rc2 = std::cos(w2), rs2 = std::sin(w2);
    double decay = 1;
    const double decayStep = std::exp(-t.decay / kClipRate);
    for (long i = 0; i < count; ++i, decay *= decayStep) {
        const double time = double(i) / kClipRate;
        double env = decay;
        if (time < t.attack) env *= smoothStep01(time / t.attack);
        if (time > dur) env *= 1 - smoothStep01((time - dur) / t.release);
        // sin((k+1)x) by the Chebyshev recurrence from sin x and cos x.
        double v = 0;
        const double twoCos = 2 * c1;
        double sk = s1, skPrev = 0;
        for (double p : t.partials) {
            v += p * sk;
            const double next = twoCos * sk - skPrev;
            skPrev = sk;
            sk = next;
        }
        if (t.detune != 0) v += 0.5 * s2;
        r.add(first + i, amp * env * v);
        if (t.vibratoHz > 0) {
            const double bend =
                1 + t.vibratoDepth * smoothStep01(time / 0.3) * std::sin(kTwoPi * t.vibratoHz * time);
            rc1 = std::cos(w1 * bend);
            rs1 = std::sin(w1 * bend);
        }
        const double n1 = c1 * rc1 - s1 * rs1, m1 = s1 * rc1 + c1 * rs1;
        const double n2 = c2 * rc2 - s2 * rs2, m2 = s2 * rc2 + c2 * rs2;
        // Renormalise so the phasors stay on the unit circle over long notes.
        const double k1 = 1.5 - 0.5 * (n1 * n1 + m1 * m1), k2 = 1.5 - 0.5 * (n2 * n2 + m2 * m2);
        c1 = n1 * k1, s1 = m1 * k1, c2 = n2 * k2, s2 = m2 * k2;
    }
}

/// A bass drum: a sine swept down from ~150 Hz with a fast decay.
void addKick(Render& r, double start, double amp) {
    const long first = std::lround(start * kClipRate);
    const long count = long(0.35 * kClipRate);
    double phase = 0;
    for (long i = 0; i < count; ++i) {
        const double t = double(i) / kClipRate;
        const double env = smoothStep01(t / 0.002) * std::exp(-t * 9) * (1 - smoothStep01((t - 0.3) / 0.05));
        r.add(first + i, amp * env * std::sin(phase));
        phase += kTwoPi * (48 + 110 * std::exp(-t * 28)) / kClipRate;
    }
}

/// A noise burst: `bright` 1 differentiates the noise (hi-hat), 0 low-passes it (clap body).
void addNoiseHit(Render& r, double start, double length, double decay, double amp, double bright,
                 uint32_t seed) {
    const long first = std::lround(start * kClipRate);
    const long count = std::lround(length * kClipRate);
    Noise n{seed};
    double prev = 0, low = 0;
    for (long i = 0; i < count; ++i) {
        const double t = double(i) / kClipRate;
        const double x = n.next();
        low += 0.35 * (x - low);
        const double v = bright * (x - prev) * 0.5 + (1 - bright) * low;
        prev = x;
        const double env =
            smoothStep01(t / 0.001) * std::exp(-t * decay) * (1 - smoothStep01((t - (length - 0.01)) / 0.01));
        r.add(first + i, amp * env * v);
    }
}

void normalize(std::vector<float>& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::abs(v));
    if (m <= 0) return;
    const float k = peak / m;
    for (float& v : s) v *= k;
}

/// One-shots fade to silence over their last few milliseconds whatever their notes did.
void fadeTail(std::vector<float>& s, double seconds) {
    const size_t n = std::min(s.size(), size_t(seconds * kClipRate));
    for (size_t i = 0; i < n; ++i) s[s.size() - 1 - i] *= float(smoothStep01(double(i) / double(n)));
}

Render makeRender(const ClipSpec& spec) {
    return Render{std::vector<float>(size_t(std::lround(spec.seconds * kClipRate)), 0.f), spec.loop};
}

// ------------------------------------------------------------------------------- the clips

std::vector<float> click(const ClipSpec& spec) {
    Render r = makeRender(spec);
    Tone tick{{1.0, 0.0, 0.35}, 0.0005, 90, 0.01};
    addTone(r, 0, 0.04, 1900, 0.7, tick);
    addNoiseHit(r, 0, 0.012, 300, 0.25, 1, 0x51ce);
    normalize(r.s, 0.6f);
    fadeTail(r.s, 0.005);
    return r.s;
}

/// A diesel idle: a 40 Hz firing fundamental with a warm set of harmonics, a 10 Hz chug and a
/// breath of periodic (circularly filtered) noise, all periodic over the one-second loop.
std::vector<float> engineHum(const ClipSpec& spec) {
    Render r = makeRender(spec);
    const size_t n = r.s.size();
    std::vector<double> noise(n);
    Noise nz{0xb05};
    for (auto& v : noise) v = nz.next();
    // Low-pass the noise as a ring: the second lap starts from the state the first lap ended in.
    std::vector<double> soft(n);
    double low = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < n; ++i) soft[i] = low += 0.05 * (noise[i] - low);
    const double partials[] = {1.0, 0.8, 0.9, 0.55, 0.45, 0.3, 0.2, 0.14, 0.1, 0.07, 0.05, 0.04};
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kClipRate;
        double v = 0;
        for (size_t k = 0; k < std::size(partials); ++k)
            v += partials[k] * std::sin(kTwoPi * 40.0 * double(k + 1) * t + 0.7 * double(k * k));
        const double chug = 1 + 0.22 * std::sin(kTwoPi * 10 * t) + 0.08 * std::sin(kTwoPi * 20 * t + 1.3);
        const double pulse = 0.5 + 0.5 * std::sin(kTwoPi * 40 * t);
        r.s[i] = float(v * chug + 3.0 * soft[i] * pulse);
    }
    normalize(r.s, 0.5f);
    return r.s;
}

/// Rain on the roof and the wipers: a hiss of bright noise with sparse drops, and a soft swish of
/// low noise swelling twice a loop (the wiper going over and back). Periodic over the loop.
std::vector<float> rain(const ClipSpec& spec) {
    Render r = makeRender(spec);
    const size_t n = r.s.size();
    Noise nz{0x4a17};
    std::vector<double> noise(n);
    for (auto& v : noise) v = nz.next();
    std::vector<double> low(n), prevHigh(n);  // the swish's body, the hiss (a band of the noise)
    double lo = 0, lo2 = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < n; ++i) {
            lo += 0.12 * (noise[i] - lo);
            lo2 += 0.02 * (noise[i] - lo2);
            prevHigh[i] = lo - lo2;
            low[i] = lo2;
        }
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kClipRate;
        const double sweep = std::sin(std::numbers::pi * t);  // one wipe a second
        r.s[i] = float(0.5 * prevHigh[i] + 1.6 * low[i] * sweep * sweep);
    }
    for (int d = 0; d < 60; ++d)
        addNoiseHit(r, double(d) * spec.seconds / 60.0 + 0.011 * (d % 7), 0.03, 160, 0.25 + 0.05 * (d % 3),
                    0.8, 0x900u + uint32_t(d));
    normalize(r.s, 0.45f);
    return r.s;
}

/// The bus's horn: two reedy notes a major third apart, held for half a second.
std::vector<float> horn(const ClipSpec& spec) {
    Render r = makeRender(spec);
    Tone reed{{1.0, 0.5, 0.4, 0.25, 0.18, 0.1}, 0.02, 0, 0.08};
    addTone(r, 0.0, 0.55, 370, 0.5, reed);
    addTone(r, 0.0, 0.55, 466, 0.45, reed);
    normalize(r.s, 0.6f);
    fadeTail(r.s, 0.02);
    return r.s;
}

/// Tyres scrubbing over tarmac: a high whine that wavers, over a hiss. Built from whole-hertz
/// cosines over the one-second loop, so it repeats without a seam.
std::vector<float> squeal(const ClipSpec& spec) {
    Render r = makeRender(spec);
    for (size_t i = 0; i < r.s.size(); ++i) {
        const double t = double(i) / kClipRate;
        const double waver = 0.7 + 0.3 * std::cos(kTwoPi * 7 * t);
        r.s[i] = float(waver * (std::cos(kTwoPi * 2150 * t) + 0.45 * std::cos(kTwoPi * 3230 * t)) +
                       0.2 * std::cos(kTwoPi * 1080 * t));
    }
    normalize(r.s, 0.45f);
    return r.s;
}

/// The indicator relay: one dry tick.
std::vector<float> tick(const ClipSpec& spec) {
    Render r = makeRender(spec);
    Tone t{{1.0, 0.0, 0.3}, 0.0004, 140, 0.008};
    addTone(r, 0, 0.02, 2600, 0.6, t);
    addNoiseHit(r, 0, 0.01, 400, 0.3, 1, 0x71c);
    normalize(r.s, 0.5f);
    fadeTail(r.s, 0.004);
    return r.s;
}

/// A city street's bed of sound: the distant rumble of traffic (circularly filtered noise, so the
/// loop joins), with birds by day or crickets at night.
std::vector<float> cityAmbience(const ClipSpec& spec, bool night) {
    Render r = makeRender(spec);
    const size_t n = r.s.size();
    Noise nz{night ? 0x5eedu : 0xc17u};
    std::vector<double> noise(n);
    for (auto& v : noise) v = nz.next();
    double lo = 0, lo2 = 0;
    for (int lap = 0; lap < 2; ++lap)
        for (size_t i = 0; i < n; ++i) {
            lo += 0.004 * (noise[i] - lo);
            lo2 += 0.03 * (noise[i] - lo2);
            r.s[i] = float((night ? 3.0 : 6.0) * lo + (night ? 0.15 : 0.3) * (lo2 - lo));
        }
    if (!night) {
        Tone chirp{{1.0, 0.1}, 0.004, 25, 0.02, 0, 14, 0.06};
        const double at[] = {0.4, 0.52, 0.61, 1.7, 1.78, 2.6, 2.66, 2.72, 3.3};
        for (size_t k = 0; k < std::size(at); ++k)
            addTone(r, at[k], 0.06, 3100 + 350 * double(k % 4), 0.12, chirp);
    } else {
        Tone pulse{{1.0}, 0.002, 0, 0.006};
        for (int train = 0; train < 6; ++train)
            for (int k = 0; k < 4; ++k) addTone(r, 0.2 + train * 0.62 + k * 0.035, 0.012, 4400, 0.08, pulse);
    }
    normalize(r.s, 0.4f);
    return r.s;
}

std::vector<float> cityDay(const ClipSpec& spec) { return cityAmbience(spec, false); }
std::vector<float> cityNight(const ClipSpec& spec) { return cityAmbience(spec, true); }

std::vector<float> complete(const ClipSpec& spec) {
    Render r = makeRender(spec);
    Tone bell{{1.0, 0.3, 0.12, 0.05}, 0.004, 2.2, 0.25};
    const int run[] = {72, 76, 79};  // C5 E5 G5, then the chord on C6
    for (int i = 0; i < 3; ++i) addTone(r, 0.11 * i, 0.18, midiHz(run[i]), 0.5, bell);
    Tone chord = bell;
    chord.decay = 1.6;
    chord.release = 0.3;
    for (int note : {72, 76, 79, 84}) addTone(r, 0.36, 0.85, midiHz(note), note == 84 ? 0.5 : 0.3, chord);
    addTone(r, 0.52, 0.5, midiHz(91), 0.12, bell);  // sparkle on G6
    addTone(r, 0.36, 0.9, midiHz(48), 0.35, Tone{{1.0, 0.25}, 0.01, 1.5, 0.3});
    normalize(r.s, 0.75f);
    fadeTail(r.s, 0.03);
    return r.s;
}

/// "Wah, wah, wah, waaah": a muted brass voice stepping down a semitone at a time.
std::vector<float> fail(const ClipSpec& spec) {
    Render r = makeRender(spec);
    Tone brass{{1.0, 0.5, 0.33, 0.2, 0.1, 0.05}, 0.04, 1.2, 0.12};
    const int notes[] = {67, 66, 65};  // G4 F#4 F4
    for (int i = 0; i < 3; ++i) addTone(r, 0.42 * i, 0.3, midiHz(notes[i]), 0.5, brass);
    Tone last = brass;
    last.decay = 0.6;
    last.vibratoHz = 5.5;
    last.vibratoDepth = 0.012;
    last.release = 0.3;
    addTone(r, 1.26, 0.6, midiHz(64), 0.55, last);  // E4, held and wavering
    addTone(r, 1.26, 0.6, midiHz(40), 0.25, Tone{{1.0, 0.3}, 0.03, 0.8, 0.3});
    normalize(r.s, 0.7f);
    fadeTail(r.s, 0.03);
    return r.s;
}

struct Chord {
    int bass;
    int pad[3];
};

/// Calm background: 80 BPM, I-vi-IV-V in C, soft detuned pads, a round bass and a bell melody.
std::vector<float> music(const ClipSpec& spec) {
    Render r = makeRender(spec);
    const double beat = 0.75;
    const Chord chords[] = {{48, {60, 64, 67}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}, {43, {55, 59, 62}}};
    Tone pad{{1.0, 0.18, 0.05}, 0.6, 0.1, 0.9, 0.004};
    Tone bass{{1.0, 0.3, 0.08}, 0.02, 1.2, 0.25};
    for (int c = 0; c < 4; ++c) {
        const double at = c * 4 * beat;
        for (int note : chords[c].pad) addTone(r, at, 4 * beat - 0.2, midiHz(note), 0.12, pad);
        addTone(r, at, 1.6 * beat, midiHz(chords[c].bass), 0.4, bass);
        addTone(r, at + 2 * beat, 1.6 * beat, midiHz(chords[c].bass + 7), 0.3, bass);
    }
    struct Note {
        double beat, len;
        int midi;
    };
    const Note melody[] = {{0, 1, 76},  {1, 1, 79},    {2, 1.5, 81},    {3.5, 0.5, 79}, {4, 2, 76},
                           {6, 1, 72},  {7, 1, 74},    {8, 1, 72},      {9, 1, 69},     {10, 1, 72},
                           {11, 1, 77}, {12, 1.5, 76}, {13.5, 0.5, 74}, {14, 1, 71},    {15, 1, 74}};
    Tone bell{{1.0, 0.22, 0.06}, 0.008, 1.8, 0.35};
    for (auto& n : melody) addTone(r, n.beat * beat, n.len * beat, midiHz(n.midi), 0.22, bell);
    normalize(r.s, 0.5f);
    return r.s;
}

/// Bouncy dance: 120 BPM, Am-F-C-G, four-on-the-floor kick, off-beat hats and bass, claps on
/// two and four, and a plucked arpeggio in eighths.
std::vector<float> dance(const ClipSpec& spec) {
    Render r = makeRender(spec);
    const double beat = 0.5;
    const Chord chords[] = {{45, {69, 72, 76}}, {41, {69, 72, 77}}, {48, {67, 72, 76}}, {43, {67, 71, 74}}};
    Tone bass{{1.0, 0.45, 0.2, 0.08}, 0.004, 5, 0.04};
    Tone pluck{{1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14}, 0.003, 7, 0.05};
    const int arp[] = {0, 1, 2, 1, 0, 2, 1, 2};
    for (int bar = 0; bar < 4; ++bar) {
        const Chord& c = chords[bar];
        for (int b = 0; b < 4; ++b) {
            const double at = (bar * 4 + b) * beat;
            addKick(r, at, 0.9);
            addNoiseHit(r, at + beat / 2, 0.08, 60, 0.35, 1, 0x4a7u + uint32_t(bar * 4 + b));
            if (b % 2 == 1) addNoiseHit(r, at, 0.2, 22, 0.45, 0.3, 0xc1a9u + uint32_t(bar));
            addTone(r, at + beat / 2, beat * 0.4, midiHz(c.bass + (b % 2 ? 12 : 0)), 0.45, bass);
        }
        for (int e = 0; e < 8; ++e) {
            const int note = c.pad[arp[e]] + (e >= 4 ? 12 : 0);
            addTone(r, (bar * 4 + e * 0.5) * beat, 0.18, midiHz(note), 0.16, pluck);
        }
    }
    normalize(r.s, 0.6f);
    return r.s;
}

// Loop lengths are whole bars at whole-sample beat lengths (music: 80 BPM, 16 beats; dance:
// 120 BPM, 16 beats) and a whole number of cycles of every engine partial (integer hertz over 1 s).
constexpr ClipSpec kSpecs[] = {
    {"click", 0.06, false, click}, {"engine", 1.0, true, engineHum}, {"complete", 1.6, false, complete},
    {"fail", 2.2, false, fail},    {"music", 12.0, true, music},     {"dance", 8.0, true, dance},
    {"rain", 2.0, true, rain},     {"horn", 0.7, false, horn},       {"squeal", 1.0, true, squeal},
    {"tick", 0.05, false, tick},   {"city_day", 4.0, true, cityDay}, {"city_night", 4.0, true, cityNight},
};

const ClipSpec* specOf(std::string_view name) {
    for (auto& s : kSpecs)
        if (name == s.name) return &s;
    return nullptr;
}

struct Bank {
    std::vector<Clip> clips;
    Bank() {
        for (auto& s : kSpecs) clips.push_back(synthesizeClip(s.name));
    }
};

}  // namespace

const std::vector<std::string>& clipNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (auto& s : kSpecs) v.emplace_back(s.name);
        return v;
    }();
    return names;
}

std::optional<double> clipSeconds(std::string_view name) {
    if (auto* s = specOf(name)) return double(std::lround(s->seconds * kClipRate)) / kClipRate;
    return std::nullopt;
}

Clip synthesizeClip(std::string_view name) {
    Clip c;
    c.name = std::string(name);
    const ClipSpec* spec = specOf(name);
    if (!spec) return c;
    c.loop = spec->loop;
    c.samples = spec->synthesize(*spec);
    return c;
}

const Clip* findClip(std::string_view name) {
    static const Bank bank;
    for (auto& c : bank.clips)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace engine::audio
