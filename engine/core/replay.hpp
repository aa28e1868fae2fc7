#pragma once
// Replays of a run: the taps through which the engine lets a recorder see, and a player replace,
// what a run is made of (each frame's time, each physics step's driving input, each walking
// step, each button press), and the compact file a recorded run is kept in.
//
// A run is the same run again when every frame gets the same time and the same presses and every
// step the same input: the simulation is deterministic for a fixed sequence of frame times. The
// driving input is taken where the vehicle consumes it, after every input device and on-screen
// control has had its say, so a change upstream of it (keys, rebinding, smoothing) leaves old
// replays valid. Inputs are kept as whole steps of 1/256 (kInputScale); the recorder rounds
// the live run's inputs too, so what it plays back is exactly what was driven.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/result.hpp"

namespace engine {

class Component;

/// The vehicle input adapter's values for one physics step.
struct DriveInput {
    float race = 0;        ///< -1 reverse/brake .. +1 forward
    float steer = 0;       ///< -1 left .. +1 right
    float handbrake = 0;   ///< 0 .. 1
    bool reset = false;    ///< put the vehicle back on its wheels this step
    bool recover = false;  ///< put the vehicle back on its route this step
};

/// What the engine calls while a run is recorded or played back (World::services.replay).
class ReplayTap {
  public:
    enum class Press : std::uint8_t { Click = 0, Down = 1, Up = 2 };
    virtual ~ReplayTap() = default;
    /// At the start of every frame: the frame time to use.
    virtual float frameTime(float dt) = 0;
    /// How many frames one tick of the main loop runs (0: none, the picture stands still).
    virtual int framesPerTick() { return 1; }
    /// Once per physics step, where the vehicle input adapter hands its values to the vehicle.
    virtual void drive(DriveInput& in) = 0;
    /// Once per physics step of a walker: its move in world space (x, z), unit length at most.
    virtual void walk(float& x, float& z) = 0;
    /// Before a button runs its bindings; false refuses the press (a replay playing back takes
    /// no presses but its own).
    virtual bool press(Component& button, Press kind) = 0;
};

/// Whole input steps per unit.
inline constexpr float kInputScale = 256.f;
/// `v` rounded to a whole input step, within -1 .. 1.
float roundInput(float v);
/// A real-clock frame time rounded to whole 1/4000 s, the unit replays keep frame times in.
float roundFrameTime(float seconds);

/// One recorded run, decoded. The streams are opaque bytes read by the classes below.
struct ReplayData {
    static constexpr std::uint16_t kVersion = 1;
    std::string scene;  ///< "Level4"
    int level = 0;
    /// The stored values the run started with, as (key, kind, value): the run reads them.
    struct Pref {
        std::string key;
        std::uint8_t kind = 0;  ///< 0 integer, 1 float
        std::int32_t i = 0;
        float f = 0;
    };
    std::vector<Pref> prefs;
    /// The clock as the run's first frame found it.
    double time = 0, unscaledTime = 0, fixedAccumulator = 0;
    std::int64_t frameCount = 0;
    /// The scene's buttons by path, in the order presses name them.
    std::vector<std::string> buttons;
    std::vector<std::uint8_t> frames, steps, walks;
    /// Where the driven vehicle was every kPoseSteps physics steps from the step the level's
    /// objective was confirmed (`poseStart`): what a ghost of the run shows.
    std::uint32_t poseStart = 0;
    std::vector<std::uint8_t> poses;
    // How the run ended, to check a playback against.
    std::uint32_t frameTotal = 0, stepTotal = 0;
    float seconds = 0;  ///< driving time of the run
    float busPosition[3] = {0, 0, 0};
    double clock = 0;          ///< scaled seconds from the first frame to the end
    std::uint8_t outcome = 0;  ///< 1 complete
};

/// The file: "BLRP", version, payload size, CRC-32 of the payload, payload.
std::vector<std::uint8_t> encodeReplay(const ReplayData& d);
/// Refuses anything that is not a whole replay of this version, saying why.
Result<ReplayData> decodeReplay(std::span<const std::uint8_t> bytes);

/// Appends to a byte stream that is reserved up front; once `full()`, writes stop (nothing grows
/// during a run, so recording never allocates).
class ByteSink {
  public:
    explicit ByteSink(std::vector<std::uint8_t>& out) : out_(out) {}
    void byte(std::uint8_t b) {
        if (out_.size() < out_.capacity())
            out_.push_back(b);
        else
            full_ = true;
    }
    void varint(std::uint64_t v);
    void zigzag(std::int64_t v) { varint((std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63)); }
    void f32(float v);
    bool full() const { return full_; }

  private:
    std::vector<std::uint8_t>& out_;
    bool full_ = false;
};

class ByteSource {
  public:
    explicit ByteSource(std::span<const std::uint8_t> in) : in_(in) {}
    bool byte(std::uint8_t& b);
    bool varint(std::uint64_t& v);
    bool zigzag(std::int64_t& v);
    bool f32(float& v);
    bool atEnd() const { return at_ >= in_.size(); }
    bool bad() const { return bad_; }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

/// A vehicle's pose as a replay keeps it: centimetres and a unit quaternion in 1/16384.
struct Pose {
    std::int32_t p[3] = {0, 0, 0};
    std::int32_t q[4] = {0, 0, 0, 16384};
};
inline constexpr int kPoseSteps = 10;
/// Appends `cur` as differences from `prev` (a few bytes each).
void writePose(ByteSink& out, const Pose& prev, const Pose& cur);
/// Every pose of a stream; stops at the first that does not parse.
std::vector<Pose> readPoses(std::span<const std::uint8_t> in);

/// A stream of up to four channels of whole input steps, one sample per call: runs of unchanged
/// samples cost a byte per 14, a change a byte plus the changed channels' differences.
class ChannelWriter {
  public:
    ChannelWriter(std::vector<std::uint8_t>& out, int channels) : sink_(out), channels_(channels) {}
    void sample(const std::int16_t* q);
    void finish();
    std::uint32_t count() const { return count_; }
    bool full() const { return sink_.full(); }

  private:
    ByteSink sink_;
    int channels_;
    std::int16_t last_[4] = {};
    std::uint32_t run_ = 0, count_ = 0;
    void header(std::uint32_t run, unsigned mask);
};

class ChannelReader {
  public:
    ChannelReader(std::span<const std::uint8_t> in, int channels) : src_(in), channels_(channels) {}
    /// The next sample; false once the stream is spent or damaged (the last sample stays).
    bool next(std::int16_t* q);
    bool bad() const { return src_.bad(); }

  private:
    ByteSource src_;
    int channels_;
    std::int16_t last_[4] = {};
    std::uint32_t run_ = 0;
    bool change_ = false;
    std::int16_t pending_[4] = {};
};

/// Frame records: the frame time (same as the last, a whole 1/4000 s, or raw) and the presses
/// made in the frame, as indexes into the run's button table.
class FrameWriter {
  public:
    explicit FrameWriter(std::vector<std::uint8_t>& out) : sink_(out) {}
    void frame(float dt, std::span<const std::uint32_t> presses);
    bool full() const { return sink_.full(); }

  private:
    ByteSink sink_;
    float last_ = 0;
    std::int64_t lastUnits_ = 0;
};

class FrameReader {
  public:
    explicit FrameReader(std::span<const std::uint8_t> in) : src_(in) {}
    /// The next frame's time and presses (`count` of at most `max`); false when spent or damaged.
    bool next(float& dt, std::uint32_t* presses, int max, int& count);
    bool bad() const { return src_.bad(); }

  private:
    ByteSource src_;
    float last_ = 0;
    std::int64_t lastUnits_ = 0;
};

}  // namespace engine
