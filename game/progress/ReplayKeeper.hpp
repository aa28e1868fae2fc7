#pragma once
// Records every run of a numbered level (engine/core/replay.hpp has what a run is made of), keeps
// the best completed run of each level in <data-dir>/replays/LevelN.replay, and plays one back.
//
// Recording writes into streams reserved when the level loads, so a frame allocates nothing; a
// run to keep is handed to a writer thread at completion, which encodes it and replaces the
// level's file (written beside it, then renamed). A playback loads the level with the stored
// values the run started with in a store of its own, so watching pays nothing, unlocks nothing
// and sends nothing; the player's presses are refused, except on the replay's own panel.
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/ref.hpp"
#include "engine/core/replay.hpp"
#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {
class PrefStore;
class CredentialStore;
}  // namespace engine

namespace game {

class ReplayKeeper : public engine::System, public engine::ReplayTap {
  public:
    enum class Mode { Idle, Recording, Playing };
    /// How a playback ended, to compare with the run it came from.
    struct Ending {
        bool reached = false;  ///< the level completed during the playback
        std::uint32_t frames = 0, steps = 0;
        float seconds = 0;
        float busPosition[3] = {0, 0, 0};
        double clock = 0;
    };

    /// `dataDir` is the player's data folder (replays go in its "replays" folder); empty keeps
    /// nothing on disk.
    explicit ReplayKeeper(std::filesystem::path dataDir);
    ~ReplayKeeper() override;

    static ReplayKeeper* of(engine::World& w) { return w.system<ReplayKeeper>(); }

    /// The level's replay file.
    std::filesystem::path fileFor(int level) const;
    bool hasReplay(int level) const;

    /// Called at completion with the run's driving seconds; `keep` saves it as the level's best.
    void RunCompleted(int level, float seconds, bool keep);

    /// Loads level `level`'s replay and starts playing it (the level scene loads at the end of
    /// this frame, or at once with `now`). A file that is damaged or from another version is
    /// moved aside (".refused") and the reason returned; "" when playing.
    std::string watch(engine::World& w, int level, bool now = false);
    /// Plays already decoded data (tests; the ghost).
    std::string watchData(engine::World& w, engine::ReplayData data, bool now = false);
    /// Ends a playback: the player's own store comes back and `scene` loads.
    void stopWatching(engine::World& w, const std::string& scene);

    Mode mode() const { return mode_; }
    bool playing() const { return mode_ == Mode::Playing; }
    bool finished() const { return playing() && frameIndex_ >= data_.frameTotal; }
    const Ending& ending() const { return ending_; }
    const engine::ReplayData& playingData() const { return data_; }
    /// The ghost's object while it drives, null otherwise.
    engine::GameObject* ghost() const { return ghost_.empty() ? nullptr : ghostObject_.get(); }
    /// Waits until every replay handed to the writer is on disk (tests, quitting).
    void flush();
    /// Why the last replay started could not be played once its level had loaded; taken once.
    std::string takeRefusal() { return std::exchange(refusal_, {}); }
    /// A replay is still being written.
    bool saving() {
        std::lock_guard lock(mutex_);
        return busy_;
    }
    /// The last replay written (the encoded bytes' size), 0 before any.
    std::size_t lastWrittenBytes() const { return lastBytes_; }

    // Playback controls (the replay panel).
    void setPaused(bool p) { paused_ = p; }
    bool paused() const { return paused_; }
    void setSpeed(int framesPerTick) {
        speed_ = framesPerTick == 2 || framesPerTick == 4 ? framesPerTick : 1;
    }
    int speed() const { return speed_; }
    void setOrbit(bool on) { orbit_ = on; }
    bool orbit() const { return orbit_; }

    // engine::System
    void onSceneBuilt(engine::World& w, engine::Scene& next) override;
    void onSceneLoaded(engine::World& w) override;
    void onInput(engine::World& w) override;
    void onLateUpdate(engine::World& w) override;

    // engine::ReplayTap
    float frameTime(float dt) override;
    int framesPerTick() override;
    void drive(engine::DriveInput& in) override;
    void walk(float& x, float& z) override;
    bool press(engine::Component& button, Press kind) override;

  private:
    void startRecording(engine::World& w, const engine::Scene& next, int level);
    void buildButtonTable(engine::World& w);
    void endPlayback(engine::World& w);
    void writerLoop();
    void setAside(const std::filesystem::path& file);
    void startGhost(engine::World& w, int level);
    void moveGhost();
    engine::Pose busPose() const;

    std::filesystem::path dir_;
    engine::World* world_ = nullptr;
    Mode mode_ = Mode::Idle;

    // The run being recorded or played.
    engine::ReplayData data_;
    std::vector<engine::Ref<engine::Button>> buttons_;
    std::unique_ptr<engine::FrameWriter> frameOut_;
    std::unique_ptr<engine::ChannelWriter> stepOut_, walkOut_;
    std::unique_ptr<engine::FrameReader> frameIn_;
    std::unique_ptr<engine::ChannelReader> stepIn_, walkIn_;
    std::array<std::uint32_t, 32> presses_{};
    int pressCount_ = 0;
    bool started_ = false;     ///< a frame of the run has begun
    bool unreliable_ = false;  ///< a press the table could not name: the run is not kept
    float frameDt_ = 0;
    std::uint32_t frameIndex_ = 0, stepIndex_ = 0, walkIndex_ = 0;
    double startTime_ = 0;
    int recordLevel_ = 0;
    engine::Ref<engine::Component> vehicles_;  // the scene's VehicleManager
    std::unique_ptr<engine::ByteSink> poseOut_;
    engine::Pose lastPose_;
    bool okSeen_ = false;  ///< the objective was confirmed: poses are kept from that step on
    std::uint32_t okStep_ = 0;

    // The ghost of the level's best run, driving beside a retry.
    std::vector<engine::Pose> ghost_;
    engine::Ref<engine::GameObject> ghostObject_;

    // Playback.
    bool pendingPlay_ = false;
    std::string refusal_;
    bool issuing_ = false;
    bool paused_ = false, orbit_ = false;
    bool holding_ = false;  ///< the clock is held for the pause
    float heldScale_ = 1;
    int speed_ = 1;
    Ending ending_;
    std::unique_ptr<engine::PrefStore> playStore_;
    engine::PrefStore* realStore_ = nullptr;
    engine::CredentialStore* realCredentials_ = nullptr;

    // The writer thread and what it has still to write.
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::pair<std::filesystem::path, engine::ReplayData>> queue_;
    bool busy_ = false, quit_ = false;
    std::size_t lastBytes_ = 0;
    std::thread writer_;
};

}  // namespace game
