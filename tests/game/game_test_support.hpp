#pragma once
// A headless game world over the real content folder, with an in-memory preference store, the
// simulated ads and a recording of the trace and the log. Behaviour tests load a scene, advance
// frames and look at what a player or a peer would see.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/ads/ad_mediation.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/settings.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/scene_files/scene_loader.hpp"

namespace testing_support {

class GameWorld {
  public:
    /// `content` defaults to the game's own content folder.
    explicit GameWorld(std::string content = GAME_CONTENT);
    ~GameWorld();

    engine::World world;
    std::unique_ptr<engine::PrefStore> prefs;
    engine::Settings settings;
    engine::Platform platform{world};
    engine::AdMediation ads{world};
    engine::SceneLoader loader;

    /// Loads a scene now; fails the test on a load error.
    void load(const std::string& scene);
    /// Advances `seconds` of unscaled time in frames of `dt`.
    void run(float seconds, float dt = 1.f / 60);
    void frames(int n, float dt = 1.f / 60);

    /// Trace events since the last mark() whose "ev" is `ev` and whose members match `with`.
    int count(const std::string& ev, const nlohmann::json& with = nlohmann::json::object()) const;
    bool logged(const std::string& line) const;
    void mark();
    std::vector<nlohmann::json> events;
    std::vector<std::string> logs;

    /// Finds an object by name, switched-off ones included; fails the test when missing.
    engine::GameObject& object(const std::string& name);
    template <class T>
    T& instance() {
        auto* t = world.findObjectOfType<T>(true);
        if (!t) throw std::runtime_error("no live instance of " + std::string(T::kTypeName));
        return *t;
    }
    /// Clicks the active button bound to "Class.Op" (with the argument when given), as a player.
    void click(const std::string& op, const int* arg = nullptr);
    void click(const std::string& op, int arg) { click(op, &arg); }

  private:
    int logSink_ = 0;
};

}  // namespace testing_support
