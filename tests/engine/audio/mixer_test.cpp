// The software mixer on plain buffers, no device: gains, loops, one-shot ends, pitch, fades.
#include "engine/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine::audio;

namespace {

/// A constant clip: every mixed sample is then exactly gain * level.
Clip flat(size_t n, float level = 0.5f, bool loop = false) {
    Clip c;
    c.name = "flat";
    c.loop = loop;
    c.samples.assign(n, level);
    return c;
}

// Mixes the next stretch into a fresh interleaved buffer. The mixer keeps its voices' positions,
// so successive calls continue the sound rather than restart it.
std::vector<float> run(Mixer& m, int frames, int channels = 1) {
    std::vector<float> out(size_t(frames * channels), 123.f);  // the mix overwrites whatever was there
    m.mix(out.data(), frames, channels);
    return out;
}

// Compares with exact zero, so a faint remainder still counts as sound. Zero samples within a clip
// count as silence too.
size_t nonZero(const std::vector<float>& v) {
    return size_t(std::count_if(v.begin(), v.end(), [](float x) { return x != 0.f; }));
}

}  // namespace

TEST(Mixer, GainIsSourceVolumeTimesGlobalVolumeAndZeroMutes) {
    const Clip* music = findClip("music");
    Mixer full, half, muted;
    full.start(music, true, 1.f, 1.f);
    half.start(music, true, 1.f * 0.5f, 1.f);
    muted.start(music, true, 0.8f * 0.f, 1.f);
    const auto a = run(full, 4096), b = run(half, 4096), z = run(muted, 4096);
    // Guards the comparison below, which would also hold if both mixes were silent. Music crosses
    // zero now and then, so not all 4096 samples are required.
    ASSERT_GT(nonZero(a), 4000u);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], 0.5f * a[i], 1e-6f) << i;
    EXPECT_EQ(nonZero(z), 0u);
}

TEST(Mixer, LoopKeepsGoingAndOneShotEndsByItself) {
    const Clip clip = flat(100);
    Mixer m;
    // The clip itself is marked as not looping; the argument to start decides. Starting has no
    // fade-in either, as the very first sample is already at full level.
    const auto loop = m.start(&clip, true, 1, 1);
    const auto once = m.start(&clip, false, 1, 1);
    const auto out = run(m, 1000);
    // Both voices for the first 100 samples, then the loop alone.
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[size_t(i)], 1.0f) << i;
    for (int i = 100; i < 1000; ++i) ASSERT_FLOAT_EQ(out[size_t(i)], 0.5f) << i;
    EXPECT_TRUE(m.active(loop));
    EXPECT_FALSE(m.active(once));
    m.removeFinished();
    EXPECT_EQ(m.voiceCount(), 1u);
}

TEST(Mixer, PitchScalesTheDuration) {
    struct Case {
        float pitch;
        size_t sounding;
    } cases[] = {{1.f, 1000}, {2.f, 500}, {0.5f, 2000}, {4.f, 250}};
    const Clip clip = flat(1000);
    for (auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        Mixer m;
        const auto id = m.start(&clip, false, 1, c.pitch);
        // Mixed in device-sized blocks, the way the callback asks for it.
        std::vector<float> all;
        // Five blocks give 2560 frames, more than the longest case: 1000 samples at pitch 0.5
        // sound for 2000. That case crosses three block edges, so a position lost between calls
        // would change the exact count.
        for (int block = 0; block < 5; ++block) {
            auto out = run(m, 512);
            all.insert(all.end(), out.begin(), out.end());
        }
        EXPECT_EQ(nonZero(all), c.sounding);
        EXPECT_FALSE(m.active(id));
    }
}

TEST(Mixer, PitchResamplesWithInterpolation) {
    Clip ramp;
    for (int i = 0; i < 8; ++i) ramp.samples.push_back(float(i) / 8);
    Mixer m;
    m.start(&ramp, false, 1, 0.5f);
    const auto out = run(m, 16);
    // Each frame moves half a sample, so frame 1 lies midway between 0 and 1/8, at 1/16. The check
    // stops at frame 13, position 6.5, before the clip's last sample, which has no successor to
    // blend with.
    for (int i = 0; i < 14; ++i) EXPECT_NEAR(out[size_t(i)], float(i) / 16, 1e-6f) << i;
}

TEST(Mixer, VolumeChangesAndStopsGlideInsteadOfClicking) {
    const Clip clip = flat(100000, 0.5f, true);
    const int ramp = int(std::ceil(Mixer::kRampSeconds * kClipRate));
    Mixer m;
    const auto id = m.start(&clip, true, 1, 1);
    // Gets the voice playing at full gain, so the change below has a level to glide down from.
    run(m, 64);
    m.set(id, 0, 1);
    auto out = run(m, ramp + 10);
    EXPECT_GT(out[0], 0.49f);                // still near full on the first sample
    EXPECT_LT(out[size_t(ramp / 2)], 0.3f);  // halfway down
    EXPECT_EQ(out[size_t(ramp + 5)], 0.f);   // silent once the glide is over
    EXPECT_TRUE(m.active(id)) << "a muted loop is still playing";

    m.set(id, 1, 1);
    // Brings the gain back to full first; otherwise the fade after stop would have nothing to
    // show.
    run(m, ramp + 10);
    m.stop(id);
    // A stopped voice is inactive at once, yet its fade is still to be mixed. That is why
    // removeFinished comes only after the next run.
    EXPECT_FALSE(m.active(id));
    out = run(m, ramp + 10);
    EXPECT_GT(out[0], 0.45f);
    EXPECT_EQ(out[size_t(ramp + 5)], 0.f);
    m.removeFinished();
    EXPECT_EQ(m.voiceCount(), 0u);
}

TEST(Mixer, CopiesToEveryChannelAndClampsTheSum) {
    const Clip loud = flat(1000, 0.8f);
    Mixer m;
    m.start(&loud, false, 1, 1);
    m.start(&loud, false, 1, 1);
    const auto out = run(m, 10, 2);
    // The two voices add up to 1.6, which is clamped to 1 in all 20 values, ten frames of two
    // channels.
    for (float v : out) EXPECT_EQ(v, 1.f);
}

TEST(Mixer, BadSettingsAndMissingClipsNeverBreakTheMix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Clip clip = flat(1000);
    Mixer m;
    const auto a = m.start(&clip, true, nan, nan);  // mutes, plays at pitch 1
    const auto b = m.start(&clip, true, 5.f, inf);  // full volume, fastest pitch
    const auto c = m.start(&clip, false, 1, -3);    // slowest pitch
    const auto silentLoop = m.start(nullptr, true, 1, 1);
    const auto silentOnce = m.start(nullptr, false, 1, 1);
    // Out-of-range values must be handled here as well as in start.
    m.set(c, -1, 0);
    const auto out = run(m, 2000);
    for (float v : out) ASSERT_TRUE(std::isfinite(v) && v >= -1 && v <= 1);
    // The one-shot c has 1000 samples and is still active after 2000 frames, so its bad pitch
    // became a slow one, below 0.5, and not the normal 1.
    EXPECT_TRUE(m.active(a) && m.active(b) && m.active(c));
    EXPECT_TRUE(m.active(silentLoop));
    EXPECT_FALSE(m.active(silentOnce));
    // No voice has this id: it reads as inactive, and stopping or setting it must do no harm.
    EXPECT_FALSE(m.active(9999));
    m.stop(9999);
    m.set(9999, 1, 1);
}
