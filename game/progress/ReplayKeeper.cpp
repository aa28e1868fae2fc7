/*
 * Records a numbered level's frame times, button presses, driving and walking input, and feeds the
 * same streams back through the same hooks on playback. onSceneBuilt and onSceneLoaded start
 * either one, and mode_ then decides which way frameTime, drive, walk and press move data between
 * the game and data_. RunCompleted moves a finished recording into a queue that writerLoop empties
 * on its own thread, with mutex_ guarding the queue and its flags. Going the other way, watch
 * decodes a file, watchData swaps in a temporary preference store and requests the scene, and
 * endPlayback brings the player's stores back.
 */
#include "game/progress/ReplayKeeper.hpp"

#include <cmath>
#include <fstream>

#include "engine/core/log.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/render/render_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

namespace fs = std::filesystem;

namespace {

// Room reserved for one run: about 40 minutes of the densest input; a longer run stops
// recording rather than grow a buffer in a frame.
constexpr std::size_t kFrameBytes = 1 << 20, kStepBytes = 1 << 20, kWalkBytes = 256 << 10,
                      kPoseBytes = 512 << 10;

/// 4 for "Level4", 0 for any other scene.
int levelOf(const std::string& scene) {
    // The length test allows one or two digits, so n cannot overflow: "Level12" builds 1, then 12,
    // while "Level100" and "Levels" are turned down.
    if (scene.rfind("Level", 0) != 0 || scene.size() < 6 || scene.size() > 7) return 0;
    int n = 0;
    for (char c : scene.substr(5)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= keys::kLevelCount ? n : 0;
}

/// What a level run reads from the store; a playback starts from the same values.
const keys::IntKey* const kIntKeys[] = {&keys::SelectedMode,    &keys::CurrentLevel, &keys::totalLevels,
                                        &keys::UserCash,        &keys::SelectedBus,  &keys::Controls,
                                        &keys::LeftHandedPedals};
const keys::FloatKey* const kFloatKeys[] = {&keys::SteeringSensitivity, &keys::MusicVolume,
                                            &keys::EffectsVolume};

// Walks from the object up to its root, giving for example "Level/Panel/Ok". These paths are
// stored with a run and compared on playback, so renaming or moving a button in a level makes its
// earlier replays refused.
std::string pathOf(const engine::GameObject& g) {
    std::string p = g.name;
    for (auto* o = g.parent(); o; o = o->parent()) p = o->name + "/" + p;
    return p;
}

// The object itself is tested before its parents, so the panel counts as being under itself.
bool underReplayPanel(const engine::GameObject& g) {
    for (auto* o = &g; o; o = o->parent())
        if (o->name == "ReplayPanel") return true;
    return false;
}

// Turns an input into a whole number of 1/kInputScale steps, the form in which the streams hold
// it; unquantize is the way back.
std::int16_t quantize(float v) {
    return std::int16_t(std::lround(engine::roundInput(v) * engine::kInputScale));
}
float unquantize(std::int16_t q) { return float(q) / engine::kInputScale; }

}  // namespace

// An empty data folder leaves dir_ empty, which fileFor, hasReplay and RunCompleted test to keep
// off the disk.
ReplayKeeper::ReplayKeeper(fs::path dataDir) : dir_(dataDir.empty() ? fs::path() : dataDir / "replays") {}

ReplayKeeper::~ReplayKeeper() {
    {
        // quit_ is set under the mutex so that the writer cannot miss it between testing its
        // condition and going to sleep. The join below lets queued replays be written first, since
        // writerLoop returns only on an empty queue.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (world_ && world_->services.replay == this) world_->services.replay = nullptr;
}

fs::path ReplayKeeper::fileFor(int level) const {
    return dir_.empty() ? fs::path() : dir_ / ("Level" + std::to_string(level) + ".replay");
}

bool ReplayKeeper::hasReplay(int level) const {
    std::error_code ec;
    return !dir_.empty() && fs::is_regular_file(fileFor(level), ec);
}

// ------------------------------------------------------------------ recording

void ReplayKeeper::onSceneBuilt(engine::World& w, engine::Scene& next) {
    world_ = &w;
    // watchData has already put the run to play into data_; returning from this branch keeps
    // startRecording from wiping it.
    if (pendingPlay_) {
        // The run's clock, before anything of the level goes live.
        w.restoreClock(data_.time, data_.unscaledTime, long(data_.frameCount), data_.fixedAccumulator);
        return;
    }
    if (mode_ == Mode::Playing) endPlayback(w);  // the player left the replay
    mode_ = Mode::Idle;
    w.services.replay = nullptr;
    if (int level = levelOf(next.name)) startRecording(w, next, level);
}

void ReplayKeeper::startRecording(engine::World& w, const engine::Scene& next, int level) {
    data_ = {};
    data_.scene = next.name;
    data_.level = level;
    // The number after the key is the kind, 0 for an integer and 1 for a float; watchData uses it
    // to choose between the two values.
    for (auto* k : kIntKeys) data_.prefs.push_back({std::string(k->name), 0, readPref(w, *k), 0});
    for (auto* k : kFloatKeys) data_.prefs.push_back({std::string(k->name), 1, 0, readPref(w, *k)});
    // The clock at the start of the run is part of the recording: onSceneBuilt restores these four
    // values before a playback, so time-dependent code starts from the same point.
    data_.time = w.time().time;
    data_.unscaledTime = w.time().unscaledTime;
    data_.frameCount = w.time().frameCount;
    data_.fixedAccumulator = w.fixedAccumulator();
    data_.frames.reserve(kFrameBytes);
    data_.steps.reserve(kStepBytes);
    data_.walks.reserve(kWalkBytes);
    data_.poses.reserve(kPoseBytes);
    poseOut_ = std::make_unique<engine::ByteSink>(data_.poses);
    lastPose_ = {};
    okSeen_ = false;
    okStep_ = 0;
    ghost_.clear();
    ghostObject_ = {};
    // The writers are built on data_'s own buffers, after the space is reserved. data_ must stay
    // in place for as long as they are writing.
    frameOut_ = std::make_unique<engine::FrameWriter>(data_.frames);
    stepOut_ = std::make_unique<engine::ChannelWriter>(data_.steps, 4);
    walkOut_ = std::make_unique<engine::ChannelWriter>(data_.walks, 2);
    pressCount_ = 0;
    started_ = false;
    unreliable_ = false;
    frameIndex_ = stepIndex_ = walkIndex_ = 0;
    startTime_ = data_.time;
    recordLevel_ = level;
    mode_ = Mode::Recording;
    w.services.replay = this;
}

// A press is stored as an index into this list, so a playback needs the same buttons in the same
// order. onSceneLoaded checks that by comparing paths position by position.
void ReplayKeeper::buildButtonTable(engine::World& w) {
    buttons_.clear();
    for (auto* b : w.findObjectsOfType<engine::Button>(true)) buttons_.push_back(engine::refTo(b));
}

void ReplayKeeper::onSceneLoaded(engine::World& w) {
    world_ = &w;
    if (mode_ == Mode::Recording) {
        buildButtonTable(w);
        for (auto& b : buttons_) data_.buttons.push_back(pathOf(b.get()->gameObject()));
        vehicles_ = engine::refTo<engine::Component>(w.findObjectOfType<engine::VehicleManager>(true));
        if (readPref(w, keys::GhostBus) != 0) startGhost(w, recordLevel_);
        return;
    }
    if (!pendingPlay_) return;
    pendingPlay_ = false;
    buildButtonTable(w);
    std::string why;
    if (w.activeScene().name != data_.scene)
        why = "the level did not load";
    else if (buttons_.size() != data_.buttons.size())
        why = "it was made for another version of the level";
    else
        for (size_t i = 0; i < buttons_.size() && why.empty(); ++i)
            if (pathOf(buttons_[i].get()->gameObject()) != data_.buttons[i])
                why = "it was made for another version of the level";
    if (!why.empty()) {
        // Found only once the level is built (its buttons changed with an update of the game):
        // the file is set aside like any other it cannot play, and the player goes back to the
        // level selection, which says so.
        const auto file = fileFor(data_.level);
        refusal_ = "This replay cannot be played: " + why + ". It was set aside as " +
                   file.filename().string() + ".refused.";
        engine::Log::write(refusal_);
        setAside(file);
        // The player's own stores come back before the next scene is requested, so level selection
        // does not read the replay's temporary values.
        endPlayback(w);
        w.loadScene("LevelSelection");
        return;
    }
    // The readers are created only after the button table has matched, and the counters restart at
    // zero so that they can be compared with the recorded totals.
    frameIn_ = std::make_unique<engine::FrameReader>(data_.frames);
    stepIn_ = std::make_unique<engine::ChannelReader>(data_.steps, 4);
    walkIn_ = std::make_unique<engine::ChannelReader>(data_.walks, 2);
    frameIndex_ = stepIndex_ = walkIndex_ = 0;
    pressCount_ = 0;
    startTime_ = data_.time;
    ending_ = {};
    paused_ = false;
    holding_ = false;
    speed_ = 1;
    mode_ = Mode::Playing;
    w.services.replay = this;
    if (auto* panel = w.activeScene().find("Level/ReplayPanel")) panel->setActive(true);
}

float ReplayKeeper::frameTime(float dt) {
    if (mode_ == Mode::Recording) {
        // A frame is written one call late, because its presses arrive after its time is known.
        // With calls of 0.016 and 0.020, the second call writes 0.016 with the presses gathered in
        // between. started_ skips the first call, which has no earlier frame, and RunCompleted
        // writes the last one.
        if (started_) frameOut_->frame(frameDt_, {presses_.data(), size_t(pressCount_)});
        started_ = true;
        pressCount_ = 0;
        frameDt_ = dt;
        ++frameIndex_;
        return dt;
    }
    if (mode_ == Mode::Playing) {
        pressCount_ = 0;
        // Paused, the frames go on with the game's clock stopped (as the game's own pause does):
        // nothing of the run moves, and the panel still takes presses.
        if (paused_) {
            // The scale is saved on the first paused frame only. Saving it again on the next would
            // store the 0 set below, and the clock would stay stopped after resuming.
            if (!holding_) heldScale_ = world_->time().timeScale;
            holding_ = true;
            world_->time().timeScale = 0;
            return dt;
        }
        if (holding_) {
            world_->time().timeScale = heldScale_;
            holding_ = false;
        }
        // Past the last recorded frame the live time passes through and the mode stays Playing, so
        // finished() is true while the replay panel still takes presses.
        if (frameIndex_ >= data_.frameTotal) return dt;
        float recorded = dt;
        int count = 0;
        if (!frameIn_->next(recorded, presses_.data(), int(presses_.size()), count)) {
            // The streams are checked whole when the file is read; this is a run cut short.
            engine::Log::write("Replay ended early: its frames ran out");
            // Lowering the total to the frames already played makes finished() true and keeps
            // later calls away from the exhausted reader.
            data_.frameTotal = frameIndex_;
            return dt;
        }
        // The presses wait here for onInput, which issues them during the same frame.
        pressCount_ = count;
        ++frameIndex_;
        return recorded;
    }
    return dt;
}

int ReplayKeeper::framesPerTick() {
    // While paused the chosen speed is kept but not applied, so a paused replay runs one frame per
    // tick and resumes at the speed set before.
    if (mode_ != Mode::Playing || paused_) return 1;
    return speed_;
}

void ReplayKeeper::drive(engine::DriveInput& in) {
    std::int16_t q[4] = {};
    if (mode_ == Mode::Recording) {
        q[0] = quantize(in.race);
        q[1] = quantize(in.steer);
        q[2] = quantize(in.handbrake);
        // The two flags share one channel as bits: reset gives 1, recover 2, both together 3. They
        // are taken apart again at the end of the method.
        q[3] = std::int16_t((in.reset ? 1 : 0) | (in.recover ? 2 : 0));
        stepOut_->sample(q);
        // The bus's path from the objective's OK, for a ghost of this run.
        if (!okSeen_ && GameplayScript::isGameStarted) {
            okSeen_ = true;
            okStep_ = stepIndex_;
            data_.poseStart = stepIndex_;
        }
        // The first pose falls on okStep_ itself, where the difference is 0, and the next ones
        // follow kPoseSteps apart. moveGhost divides by the same constant to find its place in the
        // list.
        if (okSeen_ && (stepIndex_ - okStep_) % engine::kPoseSteps == 0) {
            const engine::Pose p = busPose();
            // writePose needs the previous pose as well as the new one, so lastPose_ moves on only
            // after the write.
            engine::writePose(*poseOut_, lastPose_, p);
            lastPose_ = p;
        }
    } else if (mode_ == Mode::Playing) {
        stepIn_->next(q);  // spent: the last input holds, as a finger that stayed put
    } else {
        return;
    }
    // The counter goes up after the pose test, so the first step of a run has index 0.
    ++stepIndex_;
    // The recording run also drives with the rounded values, not the raw ones. Otherwise the
    // playback would get slightly different input and could drift away from the original path.
    in.race = unquantize(q[0]);
    in.steer = unquantize(q[1]);
    in.handbrake = unquantize(q[2]);
    in.reset = (q[3] & 1) != 0;
    in.recover = (q[3] & 2) != 0;
}

// Works as drive does, with two axes in a stream of their own. When idle, x and z are left
// untouched.
void ReplayKeeper::walk(float& x, float& z) {
    std::int16_t q[2] = {};
    if (mode_ == Mode::Recording) {
        q[0] = quantize(x);
        q[1] = quantize(z);
        walkOut_->sample(q);
    } else if (mode_ == Mode::Playing) {
        walkIn_->next(q);
    } else {
        return;
    }
    ++walkIndex_;
    x = unquantize(q[0]);
    z = unquantize(q[1]);
}

bool ReplayKeeper::press(engine::Component& button, Press kind) {
    // During a playback a press passes only if onInput is issuing it from the recording or the
    // button belongs to the replay panel; the others are refused.
    if (mode_ == Mode::Playing) return issuing_ || underReplayPanel(button.gameObject());
    if (mode_ != Mode::Recording) return true;
    // The index is found by a linear search and packed above the two bits of the kind: button 5
    // with kind 2 becomes 5 * 4 + 2 = 22. A press that cannot be stored still reaches the game,
    // but marks the run as one not to keep.
    std::uint32_t index = 0;
    while (index < buttons_.size() && buttons_[index].get() != &button) ++index;
    if (index == buttons_.size() || pressCount_ == int(presses_.size()))
        unreliable_ = true;  // a button made after the load, or a storm of presses
    else
        presses_[size_t(pressCount_++)] = index << 2 | std::uint32_t(kind);
    return true;
}

void ReplayKeeper::onInput(engine::World& w) {
    if (mode_ != Mode::Playing || pressCount_ == 0) return;
    // issuing_ opens the gate in press for the calls below. The count is copied and cleared first,
    // so these presses are issued once.
    issuing_ = true;
    const int n = pressCount_;
    pressCount_ = 0;
    for (int i = 0; i < n; ++i) {
        // Unpacks what press stored: 22 gives button 22 >> 2 = 5 and kind 22 & 3 = 2. An index
        // beyond the table or an empty reference is skipped.
        const std::uint32_t p = presses_[size_t(i)];
        auto* b = (p >> 2) < buttons_.size() ? buttons_[p >> 2].get() : nullptr;
        if (!b) continue;
        switch (Press(p & 3)) {
            case Press::Click:
                b->click();
                break;
            case Press::Down:
                b->pointerDown();
                break;
            case Press::Up:
                b->pointerUp();
                break;
        }
        if (mode_ != Mode::Playing) break;  // a press ended the playback
    }
    issuing_ = false;
    (void)w;
}

void ReplayKeeper::RunCompleted(int level, float seconds, bool keep) {
    if (!world_) return;
    engine::World& w = *world_;
    float pos[3] = {0, 0, 0};
    if (auto* m = w.findObjectOfType<engine::VehicleManager>(true))
        if (auto* v = m->currentVehicle()) {
            auto p = v->transform().position();
            pos[0] = p.x, pos[1] = p.y, pos[2] = p.z;
        }
    if (mode_ == Mode::Playing) {
        // Only the first completion of a playback is noted. This branch returns before the saving
        // code, so watching a replay does not replace the stored best.
        if (ending_.reached) return;
        ending_.reached = true;
        ending_.frames = frameIndex_;
        ending_.steps = stepIndex_;
        ending_.seconds = seconds;
        std::copy(pos, pos + 3, ending_.busPosition);
        ending_.clock = w.time().time - startTime_;
        return;
    }
    // A completion reported for a level other than the recorded one leaves the recording running.
    if (mode_ != Mode::Recording || level != recordLevel_) return;
    // The frame the level completed in ends the run.
    frameOut_->frame(frameDt_, {presses_.data(), size_t(pressCount_)});
    pressCount_ = 0;
    stepOut_->finish();
    walkOut_->finish();
    mode_ = Mode::Idle;
    w.services.replay = nullptr;
    // One full stream is enough to reject the run, since its channels would no longer cover the
    // same stretch of play.
    const bool full = frameOut_->full() || stepOut_->full() || walkOut_->full() || poseOut_->full();
    data_.frameTotal = frameIndex_;
    data_.stepTotal = stepIndex_;
    data_.seconds = seconds;
    std::copy(pos, pos + 3, data_.busPosition);
    data_.clock = w.time().time - startTime_;
    data_.outcome = 1;
    // The recording has already been closed and the tap removed, so a run that is not kept still
    // ends properly.
    if (!keep || dir_.empty()) return;
    if (full || unreliable_) {
        engine::Log::engine("replay of Level" + std::to_string(level) + " not kept: " +
                            (full ? "the run was too long to record" : "a press could not be named"));
        return;
    }
    {
        // busy_ is raised under the same lock as the push, so a flush right after this waits for
        // the new replay. The thread is started by the first run to be kept and then serves later
        // ones.
        std::lock_guard lock(mutex_);
        queue_.emplace_back(fileFor(level), std::move(data_));
        busy_ = true;
        if (!writer_.joinable()) writer_ = std::thread([this] { writerLoop(); });
    }
    wake_.notify_one();
    // A moved-from object has no promised content, so data_ is set back to a known empty state.
    data_ = {};
}

void ReplayKeeper::writerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        // The predicate covers wake-ups without cause and replays queued before the wait began.
        // When quitting with work left, the loop goes on until the queue is empty.
        wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;  // quitting with nothing left to write
        auto [file, data] = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released for encoding and writing, so the game thread can queue a replay or
        // ask saving() without waiting for the disk.
        lock.unlock();
        const auto bytes = engine::encodeReplay(data);
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // The bytes go to a neighbouring ".new" file first, so an interrupted write leaves the
        // level's existing replay untouched.
        const fs::path tmp = file.string() + ".new";
        bool ok = false;
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            out.flush();
            // The state is read after the flush, so bytes that failed on leaving the stream's
            // buffer count as a failed write too.
            ok = bool(out);
        }
        // The block above has closed the stream by now, which matters on Windows, where an open
        // file usually cannot be renamed.
        if (ok) fs::rename(tmp, file, ec);
        if (!ok || ec) {
            fs::remove(tmp, ec);
            // The old best stays; the player loses a replay, never a record.
            engine::Log::engine("replay not saved to " + file.string() +
                                (ok ? ": " + ec.message() : ": write failed"));
        }
        lock.lock();
        lastBytes_ = bytes.size();
        // busy_ falls only once the queue is empty, so flush waits for replays added during this
        // write as well.
        if (queue_.empty()) {
            busy_ = false;
            idle_.notify_all();
        }
    }
}

void ReplayKeeper::flush() {
    std::unique_lock lock(mutex_);
    // Returns at once if nothing was queued, since busy_ starts out false.
    idle_.wait(lock, [&] { return !busy_; });
}

// ------------------------------------------------------------------ playback

void ReplayKeeper::setAside(const fs::path& file) {
    std::error_code ec;
    fs::path aside = file.string() + ".refused";
    // An earlier refused copy is removed to free the name, so at most the latest one is kept per
    // level. Errors are dropped, as the caller reports the refusal itself.
    fs::remove(aside, ec);
    fs::rename(file, aside, ec);
}

std::string ReplayKeeper::watch(engine::World& w, int level, bool now) {
    const fs::path file = fileFor(level);
    std::error_code ec;
    // fileFor gives an empty path when there is no data folder, and that gets the same answer as a
    // missing file.
    if (file.empty() || !fs::is_regular_file(file, ec))
        return "There is no replay of level " + std::to_string(level) + " yet.";
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto decoded = engine::decodeReplay(bytes);
    std::string why = decoded ? std::string() : decoded.error();
    // The tests on why also protect the access to decoded: its fields are read only when decoding
    // succeeded.
    if (why.empty() && (decoded->level != level || decoded->scene != "Level" + std::to_string(level)))
        why = "it belongs to another level";
    if (why.empty() && decoded->frameTotal == 0) why = "it holds no frames";
    if (!why.empty()) {
        setAside(file);
        const std::string message = "This replay cannot be played: " + why + ". It was set aside as " +
                                    file.filename().string() + ".refused.";
        engine::Log::write(message);
        return message;
    }
    return watchData(w, std::move(decoded).value(), now);
}

std::string ReplayKeeper::watchData(engine::World& w, engine::ReplayData data, bool now) {
    world_ = &w;
    // A recording in progress is dropped before its data_ is overwritten; with the mode idle and
    // the tap removed, its writers are not used again.
    if (mode_ == Mode::Recording) {
        mode_ = Mode::Idle;
        w.services.replay = nullptr;
    }
    data_ = std::move(data);
    // The run's own stored values, in a store that is thrown away afterwards.
    if (!playStore_) {
        // The player's stores are remembered only if no temporary store is in place. Starting a
        // second replay during a playback would otherwise save the first one's throwaway store as
        // the real one.
        realStore_ = w.services.prefs;
        realCredentials_ = w.services.credentials;
    }
    playStore_ = engine::PrefStore::openInMemory();
    for (auto& p : data_.prefs) {
        if (p.kind == 0)
            playStore_->setInt(p.key, p.i);
        else
            playStore_->setFloat(p.key, p.f);
    }
    w.services.prefs = playStore_.get();
    w.services.credentials = nullptr;  // signed out: a replayed completion credits nothing
    // This is set before the load because onSceneBuilt and onSceneLoaded test it, and with now the
    // load takes place inside this call.
    pendingPlay_ = true;
    if (now) {
        auto err = w.loadSceneNow(data_.scene);
        if (!err.empty()) {
            // After a failed immediate load there is no playback to end later, so the stores are
            // put back here.
            endPlayback(w);
            return "The level of this replay could not be loaded.";
        }
    } else {
        w.loadScene(data_.scene);
    }
    return {};
}

// Undoes what watchData and a pause have changed. The store and the clock are touched only if they
// were replaced or held, so it may be called before the level has started playing.
void ReplayKeeper::endPlayback(engine::World& w) {
    pendingPlay_ = false;
    mode_ = Mode::Idle;
    if (w.services.replay == this) w.services.replay = nullptr;
    if (playStore_) {
        // The services point back to the real store before the temporary one is destroyed, so they
        // are not left with a dangling pointer.
        w.services.prefs = realStore_;
        w.services.credentials = realCredentials_;
        playStore_.reset();
    }
    // holding_ is tested and not paused_, because a resume requested since the last frame clears
    // paused_ while the clock is still stopped.
    if (holding_) w.time().timeScale = heldScale_;
    holding_ = false;
    paused_ = false;
    speed_ = 1;
    orbit_ = false;
}

void ReplayKeeper::stopWatching(engine::World& w, const std::string& scene) {
    // Ending first means the requested scene is loaded with the player's own stores.
    endPlayback(w);
    w.loadScene(scene);
}

engine::Pose ReplayKeeper::busPose() const {
    engine::Pose p;
    auto* m = static_cast<engine::VehicleManager*>(vehicles_.get());
    auto* v = m ? m->currentVehicle() : nullptr;
    // With no current vehicle the last pose is repeated, so the list keeps one entry per interval
    // and the ghost's timing holds.
    if (!v) return lastPose_;
    const engine::Vec3 at = v->transform().position();
    const auto r = v->transform().rotation();
    // Positions are kept in hundredths and rotation parts in 1/16384: 12.5 becomes 1250 and 0.5
    // becomes 8192. The rotation's w goes last, in q[3].
    p.p[0] = std::int32_t(std::lround(at.x * 100)), p.p[1] = std::int32_t(std::lround(at.y * 100)),
    p.p[2] = std::int32_t(std::lround(at.z * 100));
    p.q[0] = std::int32_t(std::lround(r.x * 16384)), p.q[1] = std::int32_t(std::lround(r.y * 16384)),
    p.q[2] = std::int32_t(std::lround(r.z * 16384)), p.q[3] = std::int32_t(std::lround(r.w * 16384));
    return p;
}

void ReplayKeeper::startGhost(engine::World& w, int level) {
    if (!hasReplay(level)) return;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(fileFor(level), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto best = engine::decodeReplay(bytes);
    if (!best || best->level != level) return;  // "Watch replay" says why and sets it aside
    ghost_ = engine::readPoses(best->poses);
    auto* g = w.activeScene().find("Level/Ghost");
    // Moving between poses takes at least two of them. An emptied ghost_ is what ghost() and
    // moveGhost read as "no ghost".
    if (ghost_.size() < 2 || !g) {
        ghost_.clear();
        return;
    }
    // Bus 1 stands in if the run's stored values do not include a selected bus.
    int bus = 1;
    for (auto& p : best->prefs)
        if (p.key == keys::SelectedBus.name) bus = p.i;
    if (auto* mr = g->getComponent<engine::render::MeshRenderer>()) mr->number = bus;
    ghostObject_ = g->ref();
    // The ghost is placed at its first pose before it is activated, so it does not appear for a
    // moment wherever the scene had put it.
    moveGhost();
    g->setActive(true);
}

void ReplayKeeper::moveGhost() {
    auto* g = ghostObject_.get();
    // The empty test also protects size() - 1 below, which would wrap round to a huge number.
    if (!g || ghost_.empty()) return;
    // Until the objective is confirmed the ghost waits at the start; then it runs step for step
    // with the player's clock, and parks where its run ended.
    const float t = okSeen_ ? float(stepIndex_ - okStep_) / float(engine::kPoseSteps) : 0.f;
    // t counts pose intervals: at 2.5 the ghost is halfway between poses 2 and 3. With 5 poses and
    // t at 7.2, k and k1 are both 4 and f is 0, so it stays on the last pose.
    const std::size_t k = std::min(std::size_t(t), ghost_.size() - 1);
    const std::size_t k1 = std::min(k + 1, ghost_.size() - 1);
    const float f = k1 == k ? 0.f : t - float(k);
    const engine::Pose& a = ghost_[k];
    const engine::Pose& b = ghost_[k1];
    auto pos = [](const engine::Pose& p) { return engine::Vec3(p.p[0], p.p[1], p.p[2]) / 100.f; };
    auto rot = [](const engine::Pose& p) {
        // glm::quat takes w first, hence q[3] in front. Normalizing removes the factor of 16384
        // along with the rounding error, so no division is needed.
        return glm::normalize(glm::quat(float(p.q[3]), float(p.q[0]), float(p.q[1]), float(p.q[2])));
    };
    g->transform().setPosition(glm::mix(pos(a), pos(b), f));
    g->transform().setRotation(glm::slerp(rot(a), rot(b), f));
}

void ReplayKeeper::onLateUpdate(engine::World& w) {
    // The ghost moves only while a run is being recorded; once RunCompleted sets the mode to idle,
    // it stays where it is.
    if (mode_ == Mode::Recording) moveGhost();
    if (mode_ != Mode::Playing) return;
    // The watcher's choice of camera holds over the run's own camera presses: orbit circles the
    // bus, follow rides behind it.
    if (auto* cam = w.findObjectOfType<engine::FollowCamera>()) cam->viewMode = orbit_ ? 2 : 1;
}

}  // namespace game
