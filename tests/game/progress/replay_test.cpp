// Replays: a recorded autopilot run of every kind of mission plays back to the same end, bit for
// bit; the file is small; a damaged or newer file is refused with a message and set aside.
#include "engine/core/replay.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/physics/physics_system.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/progress/ReplayKeeper.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("busline_replay_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::vector<std::uint8_t> readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& f, const std::vector<std::uint8_t>& b) {
    std::ofstream out(f, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct End {
    std::string result;
    float pos[3] = {0, 0, 0};
    double clock = 0;
    std::uint32_t frames = 0;
    std::vector<std::string> trace;  // the level's sounds and log lines, in order
};

/// What the trace shows of a run, without its clock members.
std::vector<std::string> traceOf(const testing_support::GameWorld& g) {
    std::vector<std::string> out;
    for (auto& e : g.events) {
        const std::string ev = e.value("ev", "");
        if (ev != "audio" && ev != "log") continue;
        auto copy = e;
        copy.erase("t");
        copy.erase("frame");
        out.push_back(copy.dump());
    }
    return out;
}

struct Case {
    int level, bus, controls;
    bool danceYes;
    const char* what;
};

/// Drives `c` with the autopilot, recording; the run's end as the game saw it.
End record(const fs::path& dir, const Case& c) {
    testing_support::GameWorld g;
    auto keeper = std::make_shared<game::ReplayKeeper>(dir);
    g.world.addSystem(keeper);
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    pilot->missions.danceYes = c.danceYes;
    g.world.addSystem(pilot);
    g.prefs->setInt("SelectedMode", 2);
    g.prefs->setInt("CurrentLevel", c.level);
    g.prefs->setInt("totalLevels", c.level);
    g.prefs->setInt("SelectedBus", c.bus);
    g.prefs->setInt("Controls", c.controls);
    g.load("Level" + std::to_string(c.level));
    EXPECT_EQ(pilot->start(), "");
    End e;
    for (int f = 0; f < 60 * 400 && pilot->result().empty(); ++f) g.frames(1);
    e.result = pilot->result();
    keeper->flush();
    e.trace = traceOf(g);
    return e;
}

/// Plays level `level`'s stored replay in a fresh world, with nobody at the controls.
End play(const fs::path& dir, int level, game::ReplayKeeper::Ending& ending, std::string& why) {
    testing_support::GameWorld g;
    auto keeper = std::make_shared<game::ReplayKeeper>(dir);
    g.world.addSystem(keeper);
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    End e;
    why = keeper->watch(g.world, level, true);
    if (!why.empty()) return e;
    EXPECT_TRUE(keeper->playing());
    for (int f = 0; f < 60 * 400 && !keeper->ending().reached; ++f) g.frames(1);
    ending = keeper->ending();
    e.result = ending.reached ? "complete" : "";
    std::memcpy(e.pos, ending.busPosition, sizeof e.pos);
    e.clock = ending.clock;
    e.frames = ending.frames;
    e.trace = traceOf(g);
    // Watching paid nothing into the player's store (the test's own store).
    EXPECT_EQ(g.prefs->getInt("UserCash", 0), 0);
    return e;
}

}  // namespace

class ReplayRuns : public ::testing::TestWithParam<Case> {};

TEST_P(ReplayRuns, PlaybackEndsWhereTheRunEnded) {
    const Case c = GetParam();
    const fs::path dir = scratch("run" + std::to_string(c.level) + "_" + std::to_string(c.controls));
    End rec = record(dir, c);
    ASSERT_EQ(rec.result, "complete") << c.what;
    const auto file = dir / "replays" / ("Level" + std::to_string(c.level) + ".replay");
    ASSERT_TRUE(fs::exists(file));
    auto stored = engine::decodeReplay(readAll(file));
    ASSERT_TRUE(stored) << stored.error();

    game::ReplayKeeper::Ending ending;
    std::string why;
    End back = play(dir, c.level, ending, why);
    ASSERT_EQ(why, "");
    ASSERT_EQ(back.result, "complete") << c.what;
    // Bit for bit: the bus where the recorded run left it, on the same frame and clock.
    EXPECT_EQ(std::memcmp(back.pos, stored->busPosition, sizeof back.pos), 0)
        << back.pos[0] << "," << back.pos[2] << " vs " << stored->busPosition[0] << ","
        << stored->busPosition[2];
    EXPECT_EQ(back.clock, stored->clock);
    EXPECT_EQ(back.frames, stored->frameTotal);
    EXPECT_EQ(ending.steps, stored->stepTotal);
    EXPECT_EQ(ending.seconds, stored->seconds);
    // The level said and played the same things (after the first screen's ad, which the
    // playback's fresh world shows too).
    EXPECT_EQ(back.trace, rec.trace);
    std::printf("Level%d (%s): %.1f s, %u frames, %u steps, %zu bytes\n", c.level, c.what, stored->seconds,
                stored->frameTotal, stored->stepTotal, readAll(file).size());
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMissionKind, ReplayRuns,
    ::testing::Values(Case{1, 1, 2, true, "two stops, buttons"}, Case{1, 7, 1, true, "steering wheel"},
                      Case{4, 1, 2, true, "hill road"}, Case{5, 1, 2, true, "stunt park district"},
                      Case{9, 1, 2, true, "three stops"},
                      Case{6, 1, 2, true, "traffic stop, fine on foot, dance"},
                      Case{16, 1, 2, false, "traffic stop, fine on foot, no dance"},
                      Case{7, 1, 2, true, "hotel valet"}, Case{8, 1, 2, true, "stunt course"},
                      Case{18, 9, 2, true, "stunt course, resets"}));

TEST(ReplayFile, ThreeMinutesOfBusyInputStayUnder64KB) {
    // A restless player: steering and pedal moving every step, a jittery real-clock frame time,
    // a press now and then.
    std::vector<std::uint8_t> frames, steps, walks;
    frames.reserve(1 << 20);
    steps.reserve(1 << 20);
    engine::FrameWriter fw(frames);
    engine::ChannelWriter sw(steps, 4);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-0.002f, 0.002f), wiggle(-0.05f, 0.05f);
    float steer = 0, race = 0;
    double t = 0;
    int stepsDone = 0;
    for (int f = 0; t < 180; ++f) {
        const float dt = engine::roundFrameTime(1.f / 60 + jitter(rng));
        t += dt;
        std::uint32_t press[1] = {std::uint32_t(f % 37) << 2};
        fw.frame(dt, f % 300 == 0 ? std::span<const std::uint32_t>(press) : std::span<const std::uint32_t>());
        for (; stepsDone * 0.02 < t; ++stepsDone) {
            steer = std::clamp(steer + wiggle(rng), -1.f, 1.f);
            if (stepsDone % 5 == 0) race = std::clamp(race + 4 * wiggle(rng), -1.f, 1.f);
            std::int16_t q[4] = {std::int16_t(std::lround(race * 256)),
                                 std::int16_t(std::lround(steer * 256)), 0, 0};
            sw.sample(q);
        }
    }
    sw.finish();
    // The ghost's path: a bus at 13 m/s swinging from side to side, a pose every 0.2 s.
    std::vector<std::uint8_t> poses;
    poses.reserve(1 << 20);
    engine::ByteSink ps(poses);
    engine::Pose last;
    for (int k = 0; k * engine::kPoseSteps < stepsDone; ++k) {
        const float s = float(k) * 0.2f, yaw = 0.8f * std::sin(s / 7);
        engine::Pose p;
        p.p[0] = std::int32_t(std::lround(1300 * s * std::sin(yaw)));
        p.p[1] = 5 + k % 3;
        p.p[2] = std::int32_t(std::lround(1300 * s * std::cos(yaw)));
        p.q[1] = std::int32_t(std::lround(16384 * std::sin(yaw / 2)));
        p.q[3] = std::int32_t(std::lround(16384 * std::cos(yaw / 2)));
        engine::writePose(ps, last, p);
        last = p;
    }
    engine::ReplayData d;
    d.scene = "Level30";
    d.level = 30;
    for (int i = 0; i < 120; ++i) d.buttons.push_back("Level/Canvas/HUD/SomeButton" + std::to_string(i));
    d.frames = frames;
    d.steps = steps;
    d.poses = poses;
    const auto bytes = engine::encodeReplay(d);
    std::printf("3 minutes: %zu frame bytes, %zu step bytes, %zu pose bytes, %zu in the file\n",
                frames.size(), steps.size(), poses.size(), bytes.size());
    EXPECT_LT(bytes.size(), 64u * 1024);

    // What was written reads back the same, sample for sample.
    auto back = engine::decodeReplay(bytes);
    ASSERT_TRUE(back) << back.error();
    engine::FrameReader fr(back->frames);
    std::mt19937 again(7);
    float dt = 0;
    std::uint32_t presses[8];
    int count = 0, n = 0;
    while (fr.next(dt, presses, 8, count)) ++n;
    EXPECT_FALSE(fr.bad());
    EXPECT_GT(n, 10700);
    const auto path = engine::readPoses(back->poses);
    EXPECT_EQ(path.size(), std::size_t((stepsDone + engine::kPoseSteps - 1) / engine::kPoseSteps));
    EXPECT_EQ(path.back().p[0], last.p[0]);
    EXPECT_EQ(path.back().q[3], last.q[3]);
}

TEST(ReplayFile, DamagedAndNewerFilesAreRefusedAndSetAside) {
    const fs::path dir = scratch("refuse");
    ASSERT_EQ(record(dir, Case{1, 1, 2, true, ""}).result, "complete");
    const auto file = dir / "replays" / "Level1.replay";
    const auto good = readAll(file);
    ASSERT_TRUE(engine::decodeReplay(good));

    struct Bad {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    auto flipped = good;
    flipped[good.size() / 2] ^= 0x40;
    auto newer = good;
    newer[4] = 2;  // format version 2
    auto cut = good;
    cut.resize(good.size() - 100);
    const Bad cases[] = {{"a flipped byte", flipped, "checksum"},
                         {"a newer version", newer, "newer version"},
                         {"a cut-off file", cut, "damaged"},
                         {"not a replay", {'P', 'N', 'G', 0, 1, 2}, "not a replay"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = engine::decodeReplay(c.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().find(c.says), std::string::npos) << decoded.error();
        writeAll(file, c.bytes);
        game::ReplayKeeper::Ending ending;
        std::string why;
        play(dir, 1, ending, why);
        EXPECT_NE(why.find("This replay cannot be played: "), std::string::npos);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_NE(why.find("Level1.replay.refused"), std::string::npos) << why;
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(readAll(dir / "replays" / "Level1.replay.refused"), c.bytes);
    }
    // A whole file made for another version of the level (its buttons differ) is found out once
    // the level has loaded: set aside, and the player is sent back to the level selection.
    {
        auto other = engine::decodeReplay(good).value();
        other.buttons.back() += "Renamed";
        writeAll(file, engine::encodeReplay(other));
        testing_support::GameWorld g;
        auto keeper = std::make_shared<game::ReplayKeeper>(dir);
        g.world.addSystem(keeper);
        g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
        EXPECT_EQ(keeper->watch(g.world, 1, true), "");
        EXPECT_FALSE(keeper->playing());
        g.frames(2);
        EXPECT_EQ(g.world.activeScene().name, "LevelSelection");
        EXPECT_FALSE(fs::exists(file));
        auto* label = g.world.activeScene().find("Canvas/ReplayMessage");
        ASSERT_NE(label, nullptr);
        EXPECT_NE(label->getComponent<engine::Text>()->text.find("another version of the level"),
                  std::string::npos);
    }
    // Streams that pass the checksum but do not parse stop the playback, never read past the end.
    engine::FrameReader r(std::span<const std::uint8_t>(good.data() + 20, 3));
    float dt;
    std::uint32_t p[4];
    int n;
    while (r.next(dt, p, 4, n)) {
    }
    fs::remove_all(dir);
}
