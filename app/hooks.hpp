#pragma once
// What the app offers the parts that sit above it: a scripted run (--script) and the demo driver
// (--autoplay, and the scripted "autopilot" step). The app knows them only through these
// interfaces; the executable that wants them passes implementations to app::run. A run without
// them still plays; --script then fails with a clear message and --autoplay logs why it idles.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/result.hpp"

namespace engine {
class World;
}

namespace app {

/// Drives the loaded level the way a player would.
class Autoplay {
  public:
    virtual ~Autoplay() = default;
    /// Starts driving; returns "" or why it cannot.
    virtual std::string start() = 0;
    /// "" while driving, "complete" or "fail" once the level has ended.
    virtual std::string result() const = 0;
};

/// A scenario run, stepped once before every frame.
class Script {
  public:
    enum class State { Running, Passed, Failed };
    virtual ~Script() = default;
    virtual State tick() = 0;
};

/// What a script may use besides the world.
struct ScriptContext {
    engine::World& world;
    Autoplay* autoplay = nullptr;  // null when the run has no demo driver
    /// Saves a screenshot; empty when the run has no renderer.
    std::function<std::string(const std::string& file)> screenshot;
};

/// Choices the command line makes for the demo driver.
struct AutoplayOptions {
    bool danceYes = true;  // --dance: answer yes when a mission asks for the dance
};

struct Hooks {
    /// Installs the demo driver in the world (as a system) and returns it.
    std::function<std::shared_ptr<Autoplay>(engine::World&, const AutoplayOptions&)> makeAutoplay;
    /// Reads and checks a scenario file.
    std::function<engine::Result<std::unique_ptr<Script>>(const ScriptContext&, const std::string& path)>
        loadScript;
};

}  // namespace app
