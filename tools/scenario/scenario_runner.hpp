#pragma once
// Runs a scenario file against a live world, one frame at a time: steps that act (click, set_pref,
// key, ...) run between frames, steps that wait hold the script until their condition or time.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class World;
}

namespace tools {

class ScenarioRunner {
  public:
    enum class State { Running, Passed, Failed };

    /// Hooks for verbs that need a part the core does not have (drawing, the autopilot).
    struct Hooks {
        /// Saves a screenshot to `file`; returns "" or the reason.
        std::function<std::string(const std::string& file)> screenshot;
        /// Starts the autopilot; afterwards `autopilotResult` is polled every frame:
        /// "" while driving, "complete" or "fail" when the level ended.
        std::function<std::string()> autopilotStart;
        std::function<std::string()> autopilotResult;
    };

    explicit ScenarioRunner(engine::World& world) : world_(world) {}
    ~ScenarioRunner();

    /// Reads and checks the whole file; an unknown verb or a malformed step fails here.
    std::string load(const std::string& path);
    std::string loadText(const std::string& text);
    Hooks hooks;

    /// Runs the steps that are due; call once before every frame.
    State tick();
    State state() const { return state_; }
    const std::string& failure() const { return failure_; }
    size_t stepCount() const { return steps_.size(); }
    /// The members a step of `verb` reads besides "do" (any step may also carry a "comment");
    /// nothing for a verb that does not exist. An event expectation also takes the event's fields.
    static std::optional<std::vector<std::string>> membersOf(const std::string& verb);
    /// Where the runner prints its step lines (stdout by default).
    std::function<void(const std::string&)> out;

  private:
    /// One step being run: what a verb's handler reads and may change.
    struct Step;
    /// A verb: its name, the members a step of it takes, and what it does.
    struct Verb;
    static const std::vector<Verb>& verbs();
    static const Verb* findVerb(const std::string& name);

    std::string runStep(const nlohmann::json& s, bool& done);
    std::string check(const nlohmann::json& s) const;
    void print(const std::string& line);
    void attach();

    engine::World& world_;
    std::vector<nlohmann::json> steps_;
    size_t next_ = 0;
    State state_ = State::Running;
    std::string failure_;
    // per-step state of a waiting step
    bool stepStarted_ = false;
    double stepStart_ = 0;
    long stepFrame_ = 0;
    // what happened since the last mark
    std::vector<std::string> logs_;
    std::vector<nlohmann::json> events_;
    int logSink_ = 0, traceListener_ = 0;
    bool attached_ = false;
};

}  // namespace tools
