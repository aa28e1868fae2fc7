/*
 * Builds the world the game tests run in and steps it by hand. The constructor fills in the
 * services and the recorders first, so that load() starts a scene with everything in place. Frames
 * then push trace events and log lines into two lists, which count() and logged() search and
 * mark() empties. Preference changes reach the same list of events, since an observer turns each
 * one into a trace event.
 */
#include "tests/game/game_test_support.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/settings_file.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/core/log.hpp"
#include "engine/core/trace.hpp"
#include "engine/register_engine.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/register.hpp"

namespace testing_support {

namespace {
// A loopback port this process holds bound and never listens on, so a request to it is refused at
// once: the reward address of a world that did not name its own server, which can then never
// reach a reward server of the player's or of another test.
int refusedPort() {
    static int port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in `a` is still zero, so bind lets the kernel pick a free one and getsockname
        // reads back which.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 1;                   // port 1 on loopback: refused just the same
        return int(ntohs(a.sin_port));  // the socket stays open for the life of the process
    }();
    return port;
}
}  // namespace

GameWorld::GameWorld(std::string content) : loader(content) {
    // A function-local static runs this once per process, however many worlds the tests build.
    static bool registered = [] {
        engine::registerEngineTypes();
        game::registerGameTypes();
        return true;
    }();
    (void)registered;
    prefs = engine::PrefStore::openInMemory();
    auto err = app::loadSettings(content + "/settings.toml", settings);
    // A test's own content folder may come without usable settings; the game's file then stands
    // in.
    if (!err.empty()) err = app::loadSettings(std::string(GAME_CONTENT) + "/settings.toml", settings);
    EXPECT_EQ(err, "");
    // Set after loading, so that it replaces the address from the file.
    settings.set("reward.base_url", "http://127.0.0.1:" + std::to_string(refusedPort()));
    platform.packageId = settings.string("app.package_id");
    world.services.prefs = prefs.get();
    world.services.settings = &settings;
    world.services.platform = &platform;
    world.services.ads = &ads;
    world.addSystem(std::make_shared<engine::AudioSystem>());
    EXPECT_EQ(loader.loadBuildOrder().error(), "");
    world.setSceneProvider(&loader);
    world.trace().addListener([this](const nlohmann::json& e) { events.push_back(e); });
    // The sink captures `this`, so the destructor has to remove it by this id.
    logSink_ = engine::Log::addSink([this](std::string_view l) { logs.emplace_back(l); });
    prefs->setObserver([this](std::string_view key, const std::string& v, bool saved) {
        // With exceptions off, a value that isn't JSON parses to a discarded one instead of
        // throwing inside the observer.
        world.trace().emit({{"ev", "pref"},
                            {"key", std::string(key)},
                            {"value", nlohmann::json::parse(v, nullptr, false)},
                            {"saved", saved}});
    });
}

GameWorld::~GameWorld() { engine::Log::removeSink(logSink_); }

// A failed ASSERT leaves only this function; the calling test carries on.
void GameWorld::load(const std::string& scene) { ASSERT_EQ(world.loadSceneNow(scene), "") << scene; }

void GameWorld::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) {
        ads.tick(dt);
        world.frame(dt);
    }
}

// Rounds to the nearest frame: 0.7 s at 1/60 gives 42 even if the float division lands just below
// it.
void GameWorld::run(float seconds, float dt) { frames(int(seconds / dt + 0.5f), dt); }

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
        // The first match in visiting order wins; later buttons are passed over once `found` is
        // set.
        if (!found && b && b->usable())
            for (auto& bd : b->onClick)
                if (bd.matches(op, arg)) found = b;
    });
    ASSERT_NE(found, nullptr) << "no active button bound to " << op;
    found->pointerDown();
    found->pointerUp();
    found->click();
}

}  // namespace testing_support
