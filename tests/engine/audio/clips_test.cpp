// The synthesised clips: lengths, loudness, seamless loop points, silent ends, determinism.
#include "engine/audio/clips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace engine::audio;

namespace {

struct ClipCase {
    const char* name;
    double seconds;
    bool loop;
};

const ClipCase kClips[] = {
    {"click", 0.06, false}, {"engine", 1.0, true}, {"complete", 1.6, false}, {"fail", 2.2, false},
    {"music", 12.0, true},  {"dance", 8.0, true},  {"rain", 2.0, true},      {"horn", 0.7, false},
    {"squeal", 1.0, true},  {"tick", 0.05, false}, {"city_day", 4.0, true},  {"city_night", 4.0, true},
};

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size()));
}

/// The largest step between neighbouring samples inside the clip.
float largestStep(const std::vector<float>& s) {
    float m = 0;
    for (size_t i = 1; i < s.size(); ++i) m = std::max(m, std::abs(s[i] - s[i - 1]));
    return m;
}

}  // namespace

TEST(Clips, EveryNamedClipHasItsLengthLoudnessAndRange) {
    ASSERT_EQ(clipNames().size(), std::size(kClips));
    for (auto& c : kClips) {
        SCOPED_TRACE(c.name);
        const Clip* clip = findClip(c.name);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->samples.size(), size_t(std::lround(c.seconds * kClipRate)));
        EXPECT_NEAR(clip->seconds(), c.seconds, 1e-9);
        EXPECT_NEAR(*clipSeconds(c.name), c.seconds, 1e-9);
        EXPECT_EQ(clip->loop, c.loop);
        EXPECT_GT(rms(clip->samples), 0.02) << "audible";
        float peak = 0;
        for (float v : clip->samples) peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, 0.8f) << "headroom left for mixing";
        EXPECT_GT(peak, 0.3f);
    }
}

TEST(Clips, LoopsJoinWithoutAJumpAndOneShotsEndInSilence) {
    for (auto& c : kClips) {
        SCOPED_TRACE(c.name);
        const auto& s = findClip(c.name)->samples;
        if (c.loop) {
            // Wrapping from the last sample to the first is no bigger a step than the sound's own.
            const float jump = std::abs(s.front() - s.back());
            EXPECT_LE(jump, largestStep(s));
            EXPECT_LT(jump, 0.05f);
        } else {
            EXPECT_LT(std::abs(s.front()), 0.01f) << "no click at the start";
            EXPECT_LT(std::abs(s.back()), 1e-4f) << "no click at the end";
        }
    }
}

TEST(Clips, LoopsRepeatThemselvesExactlyWhereTheyHaveAPeriod) {
    // The engine hum is built from whole-hertz partials over one second: the loop's first sample
    // is what the sample after its last would have been, so a seamless repeat sounds continuous.
    const auto& s = findClip("engine")->samples;
    const float step = largestStep(s);
    EXPECT_LT(std::abs(s.front() - s.back()), step);
    EXPECT_LT(step, 0.2f) << "a hum, no edges";
}

TEST(Clips, SynthesisIsDeterministicAndUnknownNamesHaveNoClip) {
    for (auto& c : kClips) {
        SCOPED_TRACE(c.name);
        const Clip again = synthesizeClip(c.name);
        EXPECT_EQ(again.samples, findClip(c.name)->samples);
    }
    EXPECT_EQ(findClip("kazoo"), nullptr);
    EXPECT_FALSE(clipSeconds("kazoo").has_value());
    EXPECT_TRUE(synthesizeClip("kazoo").samples.empty());
}
