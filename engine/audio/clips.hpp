#pragma once
// The game's sounds, synthesised in code: 44.1 kHz mono float PCM in [-1, 1]. The same build
// always makes the same samples. Loops ("engine", "music", "dance") are rendered circularly, so
// playing the clip end to end, again and again, sounds like one continuous performance.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::audio {

inline constexpr int kClipRate = 44100;  // samples per second

struct Clip {
    std::string name;
    bool loop = false;           // made to repeat seamlessly
    std::vector<float> samples;  // mono, kClipRate per second

    double seconds() const { return double(samples.size()) / kClipRate; }
};

/// The names of every synthesised clip.
const std::vector<std::string>& clipNames();

/// Length of a known clip in seconds without synthesising it; nullopt for an unknown name.
std::optional<double> clipSeconds(std::string_view name);

/// Renders a clip afresh (unknown names give an empty clip). Costs a few milliseconds for the
/// long loops; the game uses findClip, which renders each clip once per process.
Clip synthesizeClip(std::string_view name);

/// The clip by name from the process-wide bank (all clips are rendered on the first call, which
/// is safe from any thread); null for an unknown name. The clips never change afterwards.
const Clip* findClip(std::string_view name);

}  // namespace engine::audio
