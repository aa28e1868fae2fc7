// Audio sources on both backends: the device-less one (frame clock, clip lengths, unknown clips)
// and the SDL device on SDL's "dummy" driver, which runs the real callback without hardware.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/audio/audio_source.hpp"
#include "engine/audio/clips.hpp"
#include "engine/audio/null_audio_backend.hpp"
#include "engine/audio/sdl_audio_backend.hpp"
#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

using namespace engine;

namespace {

// Simulated seconds per frame: the device-less tests advance time only through world.frame(kDt),
// so 60 calls are one second however fast they run.
constexpr float kDt = 1.f / 60;

// A world with its audio system and a record of the trace events. Until a test calls setBackend,
// sources play on the device-less backend.
struct AudioWorld {
    World world;
    // Borrowed: the constructor's own shared_ptr ends with it, so this pointer is good only while
    // the world keeps the system.
    AudioSystem* audio;
    std::vector<nlohmann::json> events;
    AudioWorld() {
        registerAudioTypes();
        auto sys = std::make_shared<AudioSystem>();
        audio = sys.get();
        world.addSystem(sys);
        // The listener holds this object's address, so an AudioWorld must stay where it was built;
        // a copy's events would still be recorded here.
        world.trace().addListener([this](const nlohmann::json& e) { events.push_back(e); });
    }
    // Only sets the source up, without playing it. The pointer belongs to the new game object and
    // must not be used once that object is destroyed.
    AudioSource* source(const std::string& name, const std::string& clip, bool loop = false) {
        auto* a = world.createObject(name)->addComponent<AudioSource>();
        a->clip = clip;
        a->loop = loop;
        return a;
    }
    /// Frames until the source stops playing (at most `limit`).
    int framesUntilSilent(AudioSource& a, int limit = 10000) {
        // The frame is stepped before the check, so the smallest answer is 1, for a sound that is
        // over within its first frame; -1 means it was still playing after the limit.
        for (int f = 1; f <= limit; ++f) {
            world.frame(kDt);
            if (!a.isPlaying()) return f;
        }
        return -1;
    }
};

struct LogCapture {
    // Must stay above id: members are built in declaration order, and id's initialiser registers
    // the sink that writes here.
    std::vector<std::string> lines;
    int id;
    LogCapture() : id(Log::addSink([this](std::string_view l) { lines.emplace_back(l); })) {}
    ~LogCapture() { Log::removeSink(id); }
};

}  // namespace

TEST(NullAudio, OneShotsEndAfterTheirClipLengthInFramesScaledByPitch) {
    struct Case {
        const char* clip;
        float pitch;
    } cases[] = {{"click", 1}, {"complete", 1}, {"fail", 1}, {"complete", 2}, {"fail", 0.5f}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + " at pitch " + std::to_string(c.pitch));
        AudioWorld w;
        auto* a = w.source("sfx", c.clip);
        a->pitch = c.pitch;
        a->Play();
        EXPECT_TRUE(a->isPlaying());
        // The clip's seconds shrink with pitch and are then counted in frames: "complete" lasts
        // 1.6 s, so at pitch 2 it takes 0.8 s or 48 frames, and "fail" at 0.5 takes 4.4 s or 264.
        // The end is seen only on a whole frame, hence the tolerance of one frame plus a little
        // for float rounding.
        const double frames = *audio::clipSeconds(c.clip) / c.pitch / kDt;
        EXPECT_NEAR(w.framesUntilSilent(*a), frames, 1.01);
    }
}

TEST(NullAudio, LoopsPlayUntilStoppedAndTheTraceShowsPlayAndStop) {
    AudioWorld w;
    auto* music = w.source("Music", "music", true);
    music->Play();
    for (int f = 0; f < 60 * 30; ++f) w.world.frame(kDt);  // 30 s, past two and a half loops
    EXPECT_TRUE(music->isPlaying());
    music->Stop();
    EXPECT_FALSE(music->isPlaying());
    // Exactly two: wrapping round the loop adds no event of its own. ASSERT, because the lines
    // below index the vector.
    ASSERT_EQ(w.events.size(), 2u);
    EXPECT_EQ(w.events[0]["action"], "play");
    EXPECT_EQ(w.events[1]["action"], "stop");
    EXPECT_EQ(w.events[1]["object"], "Music");
}

TEST(NullAudio, UnknownClipsPlaySilenceAndAreLoggedOncePerName) {
    LogCapture log;
    AudioWorld w;
    auto* horn = w.source("horn", "kazoo");
    auto* horn2 = w.source("horn2", "kazoo");
    auto* siren = w.source("siren", "siren", true);
    horn->Play();
    horn2->Play();
    siren->Play();
    horn->Play();
    // Four Play calls but two distinct names: horn2 and horn's second Play add nothing, and the
    // line names the source that asked first.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "[engine] unknown audio clip \"kazoo\" on horn: it plays silence");
    EXPECT_EQ(log.lines[1], "[engine] unknown audio clip \"siren\" on siren: it plays silence");
    EXPECT_EQ(w.framesUntilSilent(*horn), 1) << "a silent one-shot is over at once";
    w.world.frame(kDt);
    EXPECT_TRUE(siren->isPlaying()) << "a silent loop plays until stopped";
}

TEST(NullAudio, PlayAgainRestartsAndDestroyedSourcesAreForgotten) {
    AudioWorld w;
    auto* a = w.source("sfx", "complete");
    a->Play();
    for (int f = 0; f < 60; ++f) w.world.frame(kDt);
    a->Play();  // from the top: the full length again
    // One second of the 1.6 s had already played, so without a restart this would count about 36
    // frames instead of 96.
    EXPECT_NEAR(w.framesUntilSilent(*a), 1.6 / kDt, 1.01);

    auto* hum = w.source("bus", "engine", true);
    hum->Play();
    // Destroyed while its loop is still playing; the two frames after it let the system run
    // without the source, and hum is not touched again.
    w.world.destroy(&hum->gameObject());
    w.world.frame(kDt);
    w.world.frame(kDt);
    auto* next = w.source("bus2", "click");
    // A source that was never played must not take over the playing state of the destroyed one.
    EXPECT_FALSE(next->isPlaying());
}

TEST(NullAudio, PlayOnAwakeStartsWhenEnabledAndDisablingStops) {
    AudioWorld w;
    auto* go = w.world.createObject("jingle");
    // Inactive while it is being configured, so that the activation below finds the clip, loop and
    // playOnAwake already set.
    go->setActive(false);
    auto* a = go->addComponent<AudioSource>();
    a->clip = "dance";
    a->loop = true;
    a->playOnAwake = true;
    go->setActive(true);
    EXPECT_TRUE(a->isPlaying());
    go->setActive(false);
    EXPECT_FALSE(a->isPlaying());
}

TEST(NullAudio, MixGainCombinesVolumeMuteAndTheGlobalVolume) {
    AudioWorld w;
    auto* a = w.source("s", "music");
    a->volume = 0.5f;
    w.audio->volume = 0.5f;
    EXPECT_FLOAT_EQ(a->mixGain(), 0.25f);
    a->mute = true;
    EXPECT_FLOAT_EQ(a->mixGain(), 0.f);
    a->mute = false;
    w.audio->volume = 0;
    EXPECT_FLOAT_EQ(a->mixGain(), 0.f);
    w.audio->volume = 3;
    // NaN would spread through the product and fail every comparison; the gain must come out as 0
    // even with the global volume above its range.
    a->volume = NAN;
    EXPECT_FLOAT_EQ(a->mixGain(), 0.f);
}

class SdlAudio : public ::testing::Test {
  protected:
    // Has to run before SdlAudioBackend::open(), as SDL picks its driver when audio is
    // initialised. The final 1 replaces any value already in the environment.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SdlAudio, DummyDeviceOpensMixesAndTracksSources) {
    auto opened = SdlAudioBackend::open();
    ASSERT_TRUE(opened) << opened.error();
    auto backend = *opened;
    EXPECT_EQ(backend->driver(), "dummy");

    AudioWorld w;
    w.audio->setBackend(backend);
    auto* hum = w.source("bus", "engine", true);
    auto* click = w.source("buttonclick", "click");
    auto* music = w.source("Music", "music", true);
    hum->Play();
    click->Play();
    music->Play();
    EXPECT_TRUE(hum->isPlaying() && click->isPlaying() && music->isPlaying());
    EXPECT_EQ(backend->voiceCount(), 3u);

    // Let the device's thread call back while the game changes the hum's pitch every frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int frame = 0;
    // Waits for both a quarter second of mixed sound and the end of the click. The deadline only
    // keeps a stalled device from hanging the test; the checks after the loop then fail.
    while ((backend->framesMixed() < uint64_t(audio::kClipRate) / 4 || click->isPlaying()) &&
           std::chrono::steady_clock::now() < until) {
        // Sweeps the pitch between 0.5 and 1.5 while the device thread is mixing the same voice.
        hum->pitch = 1 + 0.5f * std::sin(float(frame++) * 0.1f);
        w.audio->volume = 0.7f;
        w.world.frame(kDt);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(backend->framesMixed(), uint64_t(audio::kClipRate) / 4);
    EXPECT_FALSE(click->isPlaying()) << "the 60 ms click ended by itself";
    EXPECT_TRUE(hum->isPlaying());
    // The finished click has given up its voice, leaving the hum and the music.
    EXPECT_EQ(backend->voiceCount(), 2u);

    hum->Stop();
    EXPECT_FALSE(hum->isPlaying());
    EXPECT_TRUE(music->isPlaying());
    // The world goes away with the music still playing; the backend outlives it.
}

TEST_F(SdlAudio, BackendCanBeReplacedAndReopened) {
    // The first round's world and backend are released at the end of its scope, so the second
    // round shows that the device can be opened again in the same process.
    for (int round = 0; round < 2; ++round) {
        auto opened = SdlAudioBackend::open();
        ASSERT_TRUE(opened) << opened.error();
        auto backend = *opened;
        AudioWorld w;
        w.audio->setBackend(backend);
        auto* a = w.source("m", "dance", true);
        a->Play();
        w.world.frame(kDt);
        EXPECT_TRUE(a->isPlaying());
        // Playing sounds do not move across: the loop counts as stopped after the switch and needs
        // a new Play.
        w.audio->setBackend(nullptr);  // back to the device-less one
        EXPECT_FALSE(a->isPlaying());
        a->Play();
        EXPECT_TRUE(a->isPlaying());
    }
}
