/*
 * Adapts Autopilot and ScenarioRunner to the app's Autoplay and Script interfaces and hands the
 * app a factory for each. When a script is loaded with an autoplay driver present, the runner's
 * autopilot hooks go through that driver, so a scenario sees the result the adapter reports.
 */
#include "busline/product_hooks.hpp"

#include "engine/core/world.hpp"
#include "tools/autopilot/autopilot.hpp"
#include "tools/scenario/scenario_runner.hpp"

namespace tools {

namespace {

class PilotDriver final : public app::Autoplay {
  public:
    // Shares ownership of the same pilot that makeAutoplay adds to the world, so start and result
    // act on the running system.
    explicit PilotDriver(std::shared_ptr<Autopilot> pilot) : pilot_(std::move(pilot)) {}
    std::string start() override { return pilot_->start(); }
    // A HUD fault seen along the drive is the drive's result, so a scenario's step fails naming it.
    std::string result() const override {
        return pilot_->hudProblem().empty() ? pilot_->result() : "a HUD fault: " + pilot_->hudProblem();
    }

  private:
    std::shared_ptr<Autopilot> pilot_;
};

class ScenarioScript final : public app::Script {
  public:
    explicit ScenarioScript(engine::World& w) : runner(w) {}
    State tick() override {
        switch (runner.tick()) {
            case ScenarioRunner::State::Passed:
                return State::Passed;
            case ScenarioRunner::State::Failed:
                return State::Failed;
            case ScenarioRunner::State::Running:
                break;
        }
        return State::Running;
    }
    // Public so that loadScript can fill in the hooks and load the scenario before the object is
    // handed out as a plain app::Script.
    ScenarioRunner runner;
};

}  // namespace

app::Hooks productHooks() {
    app::Hooks h;
    h.makeAutoplay = [](engine::World& w,
                        const app::AutoplayOptions& options) -> std::shared_ptr<app::Autoplay> {
        auto pilot = std::make_shared<Autopilot>();
        pilot->missions.danceYes = options.danceYes;
        w.addSystem(pilot);
        return std::make_shared<PilotDriver>(pilot);
    };
    h.loadScript = [](const app::ScriptContext& ctx,
                      const std::string& path) -> engine::Result<std::unique_ptr<app::Script>> {
        auto s = std::make_unique<ScenarioScript>(ctx.world);
        // The lambdas keep this raw pointer, so the driver must outlive their use by the script.
        // Without a driver both hooks stay unset.
        if (auto* pilot = ctx.autoplay) {
            s->runner.hooks.autopilotStart = [pilot] { return pilot->start(); };
            s->runner.hooks.autopilotResult = [pilot] { return pilot->result(); };
        }
        s->runner.hooks.screenshot = ctx.screenshot;
        // load returns an error text, empty on success; on failure the script is destroyed here
        // with its runner.
        if (auto e = s->runner.load(path); !e.empty()) return engine::fail(e);
        return std::unique_ptr<app::Script>(std::move(s));
    };
    return h;
}

}  // namespace tools
