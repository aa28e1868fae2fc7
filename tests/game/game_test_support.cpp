/*
 * Builds a headless world over a content folder, drives it and records what it does. The
 * constructor hooks settings, preferences, platform and ads into the world's services and attaches
 * listeners that append trace events and log lines to two vectors. Loading, clicking and stepping
 * frames fill those vectors, and the query methods search them. Calling mark empties both, so a
 * test marks just before the step it wants to measure.
 */
#include "tests/game/game_test_support.hpp"

#include <gtest/gtest.h>

#include "app/settings_file.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/register_engine.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/register.hpp"

namespace testing_support {

GameWorld::GameWorld(std::string content) : loader(content) {
    // The static initialiser runs once per process, so building many worlds registers the types a
    // single time.
    static bool registered = [] {
        engine::registerEngineTypes();
        game::registerGameTypes();
        return true;
    }();
    (void)registered;
    prefs = engine::PrefStore::openInMemory();
    auto err = app::loadSettings(content + "/settings.toml", settings);
    // A content folder without loadable settings falls back to the game's own; the expectation
    // fails only when both loads fail.
    if (!err.empty()) err = app::loadSettings(std::string(GAME_CONTENT) + "/settings.toml", settings);
    EXPECT_EQ(err, "");
    platform.packageId = settings.string("app.package_id");
    world.services.prefs = prefs.get();
    world.services.settings = &settings;
    world.services.platform = &platform;
    world.services.ads = &ads;
    world.addSystem(std::make_shared<engine::AudioSystem>());
    EXPECT_EQ(loader.loadBuildOrder().error(), "");
    world.setSceneProvider(&loader);
    world.trace().addListener([this](const nlohmann::json& e) { events.push_back(e); });
    logSink_ = engine::Log::addSink([this](std::string_view l) { logs.emplace_back(l); });
    // Turns preference changes into trace events, so count can query them; a value that is not
    // JSON is marked discarded instead of throwing.
    prefs->setObserver([this](std::string_view key, const std::string& v, bool saved) {
        world.trace().emit({{"ev", "pref"},
                            {"key", std::string(key)},
                            {"value", nlohmann::json::parse(v, nullptr, false)},
                            {"saved", saved}});
    });
}

// The sink captures this, so it must be gone before the log vector dies.
GameWorld::~GameWorld() { engine::Log::removeSink(logSink_); }

void GameWorld::load(const std::string& scene) { ASSERT_EQ(world.loadSceneNow(scene), "") << scene; }

void GameWorld::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        ads.tick(dt);
        world.frame(dt);
    }
}

// Adding 0.5 rounds to the nearest frame: 0.1 s at 1/60 gives 6 frames even if the division lands
// just below 6.
void GameWorld::run(float seconds, float dt) { frames(int(seconds / dt + 0.5f), dt); }

// Extra members of an event are ignored, and an empty filter matches on "ev" alone.
int GameWorld::count(const std::string& ev, const nlohmann::json& with) const {
    int n = 0;
    for (auto& e : events) {
        if (e.value("ev", "") != ev) continue;
        bool all = true;
        for (auto& [k, v] : with.items())
            if (!e.contains(k) || e[k] != v) all = false;
        if (all) ++n;
    }
    return n;
}

bool GameWorld::logged(const std::string& line) const {
    for (auto& l : logs)
        if (l == line) return true;
    return false;
}

void GameWorld::mark() {
    events.clear();
    logs.clear();
}

engine::GameObject& GameWorld::object(const std::string& name) {
    auto* g = world.findIncludingInactive(name);
    if (!g) throw std::runtime_error("no object " + name);
    return *g;
}

void GameWorld::click(const std::string& op, const int* arg) {
    engine::Button* found = nullptr;
    world.visit([&](engine::GameObject& g) {
        auto* b = g.getComponent<engine::Button>();
        if (!found && b && b->usable())
            for (auto& bd : b->onClick)
                if (bd.matches(op, arg)) found = b;
    });
    // The assertion leaves only this function; the calling test carries on after the failure.
    ASSERT_NE(found, nullptr) << "no active button bound to " << op;
    found->pointerDown();
    found->pointerUp();
    found->click();
}

}  // namespace testing_support
