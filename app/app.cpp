#include "app/app.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "app/desktop.hpp"
#include "app/settings_file.hpp"
#include "engine/ads/ad_mediation.hpp"
#include "engine/ads/ad_network.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/audio/sdl_audio_backend.hpp"
#include "engine/core/catalogue.hpp"
#include "engine/core/log.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/replay.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/platform/content_archive.hpp"
#include "engine/platform/credential_store.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/register_engine.hpp"
#include "engine/render/font.hpp"
#include "engine/render/sprites.hpp"
#include "engine/render/window.hpp"
#include "engine/render/world_render.hpp"
#include "engine/scene_files/scene_loader.hpp"
#include "engine/services/game_services_client.hpp"
#include "engine/ui/ui_builder.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/progress/ReplayKeeper.hpp"
#include "game/register.hpp"
#include "game/reward/RewardClient.hpp"
#include "game/screens/ErrorPage.hpp"
#include "game/screens/SettingsScript.hpp"
#include "game/state/PrefKeys.hpp"

#ifndef BUSLINE_VERSION
#define BUSLINE_VERSION "0.0.0"
#endif

#ifndef BUSLINE_DEFAULT_CONTENT
#define BUSLINE_DEFAULT_CONTENT "content"
#endif

namespace app {

namespace fs = std::filesystem;

namespace {

std::string defaultDataDir() {
    // Where SDL_GetPrefPath puts it on Linux.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/busline";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/busline";
    return ".busline";
}

/// Where caches the game can always rebuild live (the sprite atlas, the city's merged batches):
/// the user's cache folder, not the data folder, so backups and "clear cache" treat them right.
fs::path defaultCacheDir() {
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return fs::path(x) / "busline";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".cache" / "busline";
    return ".busline-cache";
}

/// Earlier builds kept their caches in <data>/cache; nothing reads them any more.
void removeOldCacheFolder(const std::string& dataDir) {
    std::error_code ec;
    const fs::path old = fs::path(dataDir) / "cache";
    if (fs::exists(old, ec) && fs::remove_all(old, ec) > 0 && !ec)
        engine::Log::engine("removed the old cache folder " + old.string());
}

/// The page in place of a screen that could not be loaded: what happened in plain words (the
/// file and the reason went to the log), and a way back to the menu by button or back key.
void buildErrorScene(engine::World& w, engine::Scene&, const std::string&) {
    auto* canvas = w.createObject("Canvas");
    canvas->addComponent<engine::Canvas>();
    auto* page = canvas->addComponent<game::ErrorPage>();
    page->failedScene = w.failedSceneName();
    namespace ui = engine::ui;
    auto* bg = ui::stretched(w, "Background", canvas);
    bg->addComponent<engine::Image>()->color = {0.12f, 0.14f, 0.18f, 1};
    auto* title = ui::centred(w, "ErrorTitle", canvas, {0, -120}, {1100, 70});
    auto* t = ui::label(title, "This screen could not be loaded.", 40);
    t->color = {1, 1, 1, 1};
    auto* body = ui::centred(w, "ErrorText", canvas, {0, -30}, {1000, 90});
    auto* b = ui::label(
        body, "Some of the game's files for it are missing or damaged. Reinstalling the game mends this.",
        26);
    b->color = {0.85f, 0.88f, 0.92f, 1};
    page->messageText = body->ref();
    auto* button = ui::centred(w, "MainMenuButton", canvas, {0, 110}, {320, 88});
    auto* img = button->addComponent<engine::Image>();
    img->sprite = "button";
    img->color = {0.20f, 0.55f, 0.75f, 1};
    auto* bt = button->addComponent<engine::Button>();
    engine::Binding bind;
    bind.target = canvas->ref();
    bind.op = "ErrorPage.MainMenuClicked";
    if (auto e = bind.resolve(); !e.empty()) engine::Log::engine("error page: " + e);
    bt->onClick.push_back(bind);
    auto* ct = ui::label(ui::stretched(w, "Label", button), "Main menu", 30);
    ct->color = {1, 1, 1, 1};
}

/// The content folder when none is given: an installed game keeps it beside itself
/// (<prefix>/games/busline -> <prefix>/share/busline), which also holds for a package unpacked
/// anywhere; a build in the source tree falls back to the tree's own content/.
std::string defaultContentDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        for (const char* rel : {"../share/busline", "../share/games/busline"}) {
            const fs::path dir = exe.parent_path() / rel;
            if (fs::exists(dir / "scenes" / "build.json", ec)) return fs::weakly_canonical(dir, ec).string();
        }
    return BUSLINE_DEFAULT_CONTENT;
}

}  // namespace

std::optional<glm::ivec2> parseWindowSize(const std::string& text) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X'))
        return std::nullopt;
    if (w < 320 || h < 240 || w > 8192 || h > 8192) return std::nullopt;
    return glm::ivec2(w, h);
}

std::optional<glm::vec4> parseSafeArea(const std::string& text) {
    int v[4] = {0, 0, 0, 0};
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4)
        return std::nullopt;
    for (int x : v)
        if (x < 0 || x > 2000) return std::nullopt;
    return glm::vec4(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
}

namespace {

#ifndef BUSLINE_BUILD_LOCALE
#define BUSLINE_BUILD_LOCALE "locale"
#endif

/// The system's preferred locales, best first ("pt_BR"), as SDL reads them (LANGUAGE, LC_ALL,
/// LC_MESSAGES and LANG on Linux; the device's list on Android).
std::vector<std::string> systemLocales() {
    std::vector<std::string> out;
    if (SDL_Locale* list = SDL_GetPreferredLocales()) {
        for (SDL_Locale* l = list; l->language; ++l)
            out.push_back(std::string(l->language) + (l->country ? std::string("_") + l->country : ""));
        SDL_free(list);
    }
    return out;
}

/// The compiled catalogue of `code`: the content's own (locale/<code>/busline.mo, installed beside
/// the scenes or packed in the archive), else the one the build compiled. The one place the game
/// finds a catalogue's file.
engine::Result<engine::Catalogue> readCatalogue(const std::shared_ptr<const engine::ContentFiles>& content,
                                                std::string_view code) {
    const std::string inContent = "locale/" + std::string(code) + "/busline.mo";
    if (content && content->exists(inContent)) {
        std::string bytes;
        if (auto r = content->read(inContent, bytes); !r) return engine::fail(r.error());
        auto c = engine::Catalogue::parseMo(std::move(bytes));
        if (!c) return engine::fail(content->describe(inContent) + ": " + c.error());
        return c;
    }
    const std::string built = std::string(code) + "/busline.mo";
    static const auto buildLocale = engine::contentFolder(BUSLINE_BUILD_LOCALE);
    if (buildLocale->exists(built)) {
        std::string bytes;
        if (auto r = buildLocale->read(built, bytes); !r) return engine::fail(r.error());
        auto c = engine::Catalogue::parseMo(std::move(bytes));
        if (!c) return engine::fail(buildLocale->describe(built) + ": " + c.error());
        return c;
    }
    return engine::fail("no catalogue for \"" + std::string(code) + "\" (" + inContent + " in " +
                        (content ? content->origin() : std::string("the content")) + ", or under " +
                        BUSLINE_BUILD_LOCALE + ")");
}

/// What the command line asks for.
struct Options {
    bool headless = false, autoplay = false, demo = false;
    std::string dataDir, settingsFile, scene, script, traceFile, ads = "ready", content;
    std::string dance = "yes";
    float dt = 1.f / 60;
    bool fixedDt = false;  // --dt given: windowed frames advance by it too
    long maxFrames = 0;
    std::string windowSize, safeArea;
    std::string frameCpuFile;  // benchmarks: the process's CPU time of every frame
    int traceBusFrames = 0;    // with --trace: the player's bus every this many frames (0: never)
    float dpi = 0;             // 0: the desktop's (160, a pixel per dp)
    bool fullscreen = false;
    bool scripted() const { return !script.empty(); }
};

/// Reads the command line into `o`; the exit code when the run ends here (--help, --version, a
/// malformed flag), nothing when the game should start.
std::optional<int> parseCommandLine(int argc, char** argv, Options& o) {
    CLI::App cli{"Busline: a city bus-driving game"};
    cli.set_version_flag("--version", std::string("busline ") + BUSLINE_VERSION);
    cli.add_option("--window", o.windowSize, "window size in points, WIDTHxHEIGHT (default 1280x720)")
        ->check([](const std::string& v) {
            return parseWindowSize(v)
                       ? std::string()
                       : "expected WIDTHxHEIGHT (width 320 to 8192, height 240 to 8192), such as 1600x900";
        });
    cli.add_option("--safe-area", o.safeArea,
                   "screen edges a notch, rounded corners or a gesture bar take, in pixels: "
                   "LEFT,TOP,RIGHT,BOTTOM (controls are laid out inside)")
        ->check([](const std::string& v) {
            return parseSafeArea(v) ? std::string()
                                    : "expected four pixel counts LEFT,TOP,RIGHT,BOTTOM, such as 132,0,40,63";
        });
    cli.add_option("--dpi", o.dpi, "the screen's density in pixels per inch (phones 400 or so; default 160)")
        ->check(CLI::Range(60.f, 1000.f));
    cli.add_flag("--fullscreen", o.fullscreen, "start full screen at the desktop's resolution (F11 toggles)");
    cli.add_flag("--headless", o.headless, "no window, GL or audio device; frames advance by --dt");
    cli.add_option("--data-dir", o.dataDir, "where the preference store lives");
    cli.add_option("--settings", o.settingsFile, "build settings file (default: <content>/settings.toml)");
    cli.add_option("--scene", o.scene, "start in this scene instead of the first of the build");
    cli.add_option("--script", o.script, "run a scenario; exit 0 when every step holds");
    cli.add_option("--trace", o.traceFile, "write one JSON object a line for what the game does");
    cli.add_option("--trace-bus", o.traceBusFrames,
                   "with --trace: where the player's bus is every this many frames (comparing runs)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--ads", o.ads, "simulated ads: ready, empty or skip")
        ->check(CLI::IsMember({"ready", "empty", "skip"}));
    cli.add_flag("--autoplay", o.autoplay,
                 "the autopilot drives the loaded level; the run ends with the level (exit 0 when "
                 "complete, 1 when failed)");
    cli.add_flag("--demo", o.demo,
                 "with --autoplay: stay in the game once the level has ended (the demo loop)");
    cli.add_option("--dance", o.dance, "the autopilot's answer to the dance question: yes or no")
        ->check(CLI::IsMember({"yes", "no"}));
    cli.add_option(
        "--content", o.content,
        "content folder, or a zip archive with it under assets/ (scenes, prefabs, settings, fonts)");
    cli.add_option("--frame-cpu", o.frameCpuFile,
                   "write the CPU time of every frame (all the process's threads, ms) to this file at exit");
    cli.add_option("--frames", o.maxFrames, "quit after this many frames (benchmarks; 0 = run on)")
        ->check(CLI::NonNegativeNumber);
    auto* dtOption = cli.add_option("--dt", o.dt,
                                    "frame time, seconds: headless always (default 1/60); with a window, "
                                    "only when given, in place of the wall clock (tests)")
                         ->check(CLI::Range(0.001f, 0.1f));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a command line that cannot be read is a usage error.
        return cli.exit(e) == 0 ? 0 : 2;
    }
    o.fixedDt = dtOption->count() > 0;
    if (o.dataDir.empty()) o.dataDir = defaultDataDir();
    return std::nullopt;
}

/// The content (a folder or an archive: --content, else the one found beside the game) and the
/// build settings: from --settings, or the content's own settings.toml.
engine::Status loadContentAndSettings(Options& o, std::shared_ptr<const engine::ContentFiles>& content,
                                      engine::Settings& settings) {
    if (o.content.empty()) {
        o.content = defaultContentDir();
        engine::Log::engine("content from " + o.content);
    }
    auto opened = engine::openContent(o.content);
    if (!opened) return engine::fail(opened.error());
    content = *opened;
    if (o.settingsFile.empty()) {
        std::string text;
        if (auto r = content->read("settings.toml", text); !r) return engine::fail("settings: " + r.error());
        if (auto e = loadSettingsText(text, content->describe("settings.toml"), settings); !e.empty())
            return engine::fail(e);
        return {};
    }
    if (auto e = loadSettings(o.settingsFile, settings); !e.empty()) return engine::fail(e);
    return {};
}

template <class Mode>
Mode adMode(const std::string& ads) {
    return ads == "empty" ? Mode::Empty : ads == "skip" ? Mode::Skip : Mode::Ready;
}

/// The services the game reaches through `world.services`, installed in the world. Made in member
/// order and destroyed in reverse, before the world they point into.
struct Services {
    Services(engine::World& world, const Options& o, const engine::Settings& settings,
             std::shared_ptr<const engine::ContentFiles> content);
    std::unique_ptr<engine::PrefStore> prefs;
    engine::CredentialStore credentials;
    engine::HttpClient http;
    DesktopPlatform platform;
    engine::AdMediation adMediation;
    engine::AdNetwork adNetwork;
    engine::GameServicesClient gameServices;
    engine::Languages languages;
    std::shared_ptr<engine::AudioSystem> audio = std::make_shared<engine::AudioSystem>();
};

Services::Services(engine::World& world, const Options& o, const engine::Settings& settings,
                   std::shared_ptr<const engine::ContentFiles> content)
    : prefs(engine::PrefStore::open(o.dataDir)),
      platform(world),
      adMediation(world, adMode<engine::AdMediation::Mode>(o.ads)),
      adNetwork(world, adMode<engine::AdNetwork::Mode>(o.ads)),
      gameServices(world, o.dataDir,
                   {{settings.string("services.achievement_level_1"),
                     settings.string("services.achievement_cars_unlocked"),
                     settings.string("services.achievement_game_completed")},
                    settings.boolean("services.fail_sign_in")}),
      languages(
          [content = std::move(content)](std::string_view code) { return readCatalogue(content, code); }) {
    // Rewritten every physics step and read only while driving: saved once a second, not per step.
    prefs->setTelemetryKeys({std::string(game::keys::BusSpeed.name)});
    // One line per write, once the frame's commit has said whether it reached the disk. Only a
    // traced run (a trace file or a scenario) wants them: an untraced one builds no event per frame.
    if (!o.traceFile.empty() || o.scripted())
        prefs->setObserver([&world](std::string_view key, const std::string& valueJson, bool saved) {
            auto v = nlohmann::json::parse(valueJson, nullptr, false);
            world.trace().emit({{"ev", "pref"}, {"key", std::string(key)}, {"value", v}, {"saved", saved}});
        });
    http.setSentObserver([&world](const engine::HttpSent& sent) {
        if (!world.trace().wanted()) return;
        auto r = engine::redactForTrace(sent);
        nlohmann::json headers = nlohmann::json::object();
        for (auto& [k, v] : r.headers) headers[k] = v;
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        world.trace().emit({{"ev", "http"},
                            {"method", r.method},
                            {"path", r.path},
                            {"headers", headers},
                            {"body", body.is_discarded() ? nlohmann::json(r.body) : body}});
    });
    platform.launchOpener = !o.headless;
    platform.packageId = settings.string("app.package_id");

    world.services.ads = &adMediation;
    world.services.adNetwork = &adNetwork;
    world.services.gameServices = &gameServices;
    world.services.prefs = prefs.get();
    world.services.credentials = &credentials;
    world.services.http = &http;
    world.services.settings = &settings;
    world.services.platform = &platform;
    languages.setSystemDefault(engine::pickLanguage(systemLocales()));
    world.services.languages = &languages;
    // An earlier run may have left the account token under the plain preference key.
    game::reward::takeOverPlainToken(world);
    world.addSystem(audio);
    // Every level run is recorded; the best of each level is kept as its replay.
    world.addSystem(std::make_shared<game::ReplayKeeper>(o.dataDir));
}

/// How the world is shown: a window with its renderer and sound, or headless with the UI laid out
/// only. Declared before the world, so the window outlives it and the renderer frees its GL objects
/// while the context exists.
struct Display {
    std::unique_ptr<Desktop> desktop;
    std::shared_ptr<engine::render::RenderSystem> headlessUi;
    // Start-up work on other threads; joined (if still running) before the window closes.
    std::future<void> spriteWarmup;
    std::future<engine::Result<std::shared_ptr<engine::SdlAudioBackend>>> audioOpening;
    bool audioStarted = false;
};

void applyScreenShape(engine::render::RenderSystem& r, const Options& o) {
    r.setScreenShape(parseSafeArea(o.safeArea).value_or(glm::vec4(0)), o.dpi > 0 ? o.dpi : 160.f);
}

/// Opens the window (or lays the UI out headless); the reason when the window cannot open.
engine::Status openDisplay(engine::World& world, const Options& o, Display& d) {
    if (o.headless) {
        auto ui = installHeadlessUi(world);
        if (!ui) engine::Log::engine("no UI layout headless: " + ui.error());
        if (ui) {
            d.headlessUi = *ui;
            // Headless, the UI is laid out for the --window size (as a phone of that size would).
            if (auto sz = parseWindowSize(o.windowSize)) d.headlessUi->setPixelSize(*sz);
            applyScreenShape(*d.headlessUi, o);
        }
        return {};
    }
    engine::render::WindowOptions wopt;
    if (auto sz = parseWindowSize(o.windowSize)) wopt.width = sz->x, wopt.height = sz->y;
    wopt.fullscreen = o.fullscreen;
    // The UI's sprite atlas is drawn on the CPU (or read back from the last run's drawing) while
    // the window and the renderer open.
    removeOldCacheFolder(o.dataDir);
    engine::render::setSpriteCacheFile(defaultCacheDir() / "sprites.bin");
    d.spriteWarmup = std::async(std::launch::async, [] { (void)engine::render::spriteAtlas(); });
    auto desktop = Desktop::open(world, wopt);
    if (!desktop)
        return engine::fail(
            fmt::format("cannot open the game window: {}\n(on a machine without a display, run with "
                        "--headless or under xvfb-run)",
                        desktop.error()));
    d.desktop = std::move(*desktop);
    applyScreenShape(d.desktop->renderer(), o);
    // The city's merged static batches are kept beside the atlas (see StaticBatchCache).
    d.desktop->renderer().setBatchCacheFolder(defaultCacheDir());
    return {};
}

/// Starts opening the sound device (driver probing, synthesising the clips: a few hundred ms of
/// work) on another thread once the first frame is on screen, so that on a machine with few cores
/// it does not hold back the first picture; sound starts with the frame after it is ready.
void startAudioOpening(Display& d) {
    if (!d.desktop || d.audioStarted) return;
    d.audioStarted = true;
    d.audioOpening = std::async(std::launch::async, [] { return engine::SdlAudioBackend::open(); });
}

/// The scenario of --script, read and checked; null when the run has none.
engine::Result<std::unique_ptr<Script>> loadScript(engine::World& world, const Options& o, const Hooks& hooks,
                                                   Autoplay* autopilot, Display& d) {
    if (!o.scripted()) return std::unique_ptr<Script>();
    if (!hooks.loadScript) return engine::fail("this build cannot run scenario scripts");
    ScriptContext ctx{world, autopilot, {}};
    if (d.desktop)
        ctx.screenshot = [&world, &d](const std::string& file) -> std::string {
            auto shot = d.desktop->renderer().screenshot(world, file, 1);
            return shot.error();
        };
    return hooks.loadScript(ctx, o.script);
}

/// Holds headless frames to wall time while a request or a keyring call is out. Otherwise they run as fast as
/// the CPU allows; while waiting, game time may not outrun wall time, so a scenario's timeout means the
/// seconds a player would wait, whatever the machine's speed.
class RequestPacing {
  public:
    void beforeFrame(engine::HttpClient& http, engine::CredentialStore& credentials, float dt) {
        if (http.inFlight() == 0 && credentials.pending() == 0) {
            pacing_ = false;
            return;
        }
        if (!pacing_) {
            pacing_ = true;
            start_ = std::chrono::steady_clock::now();
            game_ = 0;
        }
        // Wakes as soon as a reply is complete, so it reaches the game within this frame. The
        // keyring paces the frames the same way while it has a call in hand.
        const auto until = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(game_));
        if (credentials.pending() > 0)
            credentials.waitUntil(until);
        else
            http.waitUntil(until);
        game_ += dt;
    }

  private:
    bool pacing_ = false;
    std::chrono::steady_clock::time_point start_;  // wall time the wait began at
    double game_ = 0;                              // game time run since
};

/// Installs the sound device once its opening thread is done.
void takeAudioDevice(Display& d, engine::AudioSystem& audio) {
    if (!d.audioOpening.valid() ||
        d.audioOpening.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    auto dev = d.audioOpening.get();
    if (dev)
        audio.setBackend(*dev);
    else
        engine::Log::engine(dev.error() + "; playing without sound");
}

/// Shows the frame the render system drew (the frame's one buffer swap) and holds the frame cap;
/// `frameStart` is when the frame began.
void presentFrame(Desktop& desktop, const engine::World& world, const DesktopPlatform& platform,
                  long maxFrames, bool lastFrame, std::chrono::steady_clock::time_point frameStart) {
    desktop.present();
    if (maxFrames > 0 && world.time().frameCount == 1) {
        // For start-up benchmarks: the moment the first frame is on screen.
        std::fputs("[engine] first frame shown\n", stdout);
        std::fflush(stdout);
    }
    if (lastFrame) return;  // shown; no wait for a next frame that will not come
    // Without vsync (refused by the driver, or a virtual display) hold the cap instead of
    // spinning every core.
    // The player's frame cap (30 or 60) holds with vsync too.
    auto spent = std::chrono::steady_clock::now() - frameStart;
    const auto budget = std::chrono::microseconds(platform.frameCap <= 30 ? 33333 : 16000);
    if ((!desktop.vsyncOn() || platform.frameCap <= 30) && spent < budget)
        std::this_thread::sleep_for(budget - spent);
}

/// What the app does when the system tells it about its life (engine::AppEvent): going to the
/// background pauses a level (as a lost focus does), saves everything set so far and stops the
/// sound device; coming back starts the sound again and leaves the level paused for the player to
/// resume; low memory gives back the caches that are rebuilt on demand; terminating saves and ends.
class AppLifecycle {
  public:
    /// Acts on the events queued since the last frame; false when the app is to end.
    bool handle(engine::World& world, Services& sv, engine::SceneLoader& loader) {
        for (auto e : world.input().takeAppEvents()) switch (e) {
                case engine::AppEvent::Background:
                    if (background_) break;
                    background_ = true;
                    world.input().queueFocus(false);
                    sv.audio->setSuspended(true);
                    // Saved now, and again after the frame in which the level pauses.
                    sv.prefs->flush();
                    commitAfterFrame_ = true;
                    engine::Log::engine("app in the background: progress saved, sound stopped");
                    break;
                case engine::AppEvent::Foreground:
                    if (!background_) break;
                    background_ = false;
                    world.input().queueFocus(true);
                    sv.audio->setSuspended(false);
                    engine::Log::engine("app in the foreground again");
                    break;
                case engine::AppEvent::LowMemory:
                    loader.dropCaches();
                    engine::Log::engine("low memory: cached prefab files given back");
                    break;
                case engine::AppEvent::Terminating:
                    sv.prefs->flush();
                    engine::Log::engine("app terminating: progress saved");
                    return false;
            }
        return true;
    }
    bool background() const { return background_; }
    /// True once after a background event: the frame's commit is forced.
    bool takeCommit() { return std::exchange(commitAfterFrame_, false); }

  private:
    bool background_ = false, commitAfterFrame_ = false;
};

/// The main loop, until the window closes, the game quits, the script ends or the frame count is
/// reached; the exit code.
/// The CPU time the process spends on each frame, every thread counted (the GL driver's too: with a
/// software renderer that is where the pixels are drawn), written out when the run ends.
class FrameCpu {
  public:
    explicit FrameCpu(std::string file) : file_(std::move(file)) {
        if (!file_.empty()) ms_.reserve(1 << 16), last_ = now();
    }
    ~FrameCpu() {
        if (file_.empty()) return;
        if (std::FILE* f = std::fopen(file_.c_str(), "w")) {
            for (double v : ms_) std::fprintf(f, "%.3f\n", v);
            std::fclose(f);
        }
    }
    void frameDone() {
        if (file_.empty()) return;
        const double t = now();
        ms_.push_back((t - last_) * 1e3);
        last_ = t;
    }

  private:
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    std::string file_;
    std::vector<double> ms_;
    double last_ = 0;
};

// Where the player's bus stands, for the trace (null when no bus is current). Levels played on
// two machines or architectures are compared on these numbers (tools/checks/cross_compare.sh);
// they round-trip exactly through the JSON.
nlohmann::json busState(const engine::World& w) {
    auto* manager = w.findObjectOfType<engine::VehicleManager>(true);
    auto* bus = manager ? manager->currentVehicle() : nullptr;
    if (!bus) return nullptr;
    const engine::Vec3 p = bus->transform().position();
    const engine::Quat q = bus->transform().rotation();
    return {{"position", {p.x, p.y, p.z}}, {"rotation", {q.w, q.x, q.y, q.z}}, {"speed", bus->speed()}};
}

// The end of an autoplayed level: the result and the bus, with the frame and clock the trace adds.
void traceLevelEnd(engine::World& w, const std::string& result) {
    if (!w.trace().wanted()) return;
    nlohmann::json ev = {{"ev", "level_end"}, {"result", result}, {"time", w.time().time}};
    if (auto bus = busState(w); !bus.is_null()) ev["bus"] = std::move(bus);
    w.trace().emit(std::move(ev));
}

// --trace-bus: the bus every few frames ("bus" lines), to find where two runs part.
void traceBus(engine::World& w, int everyFrames) {
    if (everyFrames <= 0 || w.time().frameCount % everyFrames != 0 || !w.trace().wanted()) return;
    if (auto bus = busState(w); !bus.is_null())
        w.trace().emit({{"ev", "bus"}, {"time", w.time().time}, {"bus", std::move(bus)}});
}

int runLoop(engine::World& world, const Options& o, Services& sv, Display& d, engine::SceneLoader& loader,
            Script* runner, const bool& loadFailed, const AfterFrame& afterFrame) {
    AppLifecycle life;
    FrameCpu frameCpu(o.frameCpuFile);
    const bool scripted = o.scripted();
    float dt = o.dt;
    auto last = std::chrono::steady_clock::now();
    bool paused = false;
    RequestPacing pacing;
    // A scene change or a pause makes even telemetry durable: the player may leave right after.
    // A new active scene is a new Scene object (made while the old one still exists).
    const engine::Scene* sceneSeen = nullptr;
    while (true) {
        if (d.desktop) {
            if (!d.desktop->pumpEvents()) {
                sv.platform.quit();
                return 0;
            }
            auto now = std::chrono::steady_clock::now();
            // Real frame time, capped so a stall (a dragged window) does not jump the game.
            // Whole 1/4000 s, the unit a replay keeps frame times in.
            if (!o.fixedDt)
                dt = engine::roundFrameTime(std::min(0.1f, std::chrono::duration<float>(now - last).count()));
            last = now;
        }
        if (scripted) {
            auto st = runner->tick();
            if (st == Script::State::Passed) return 0;
            if (st == Script::State::Failed) return 1;
        }
        if (!life.handle(world, sv, loader)) {
            sv.platform.quit();
            return 0;
        }
        if (d.desktop)
            if (auto* r = d.desktop->renderer().renderer())
                r->setResolutionScale(sv.platform.resolutionScale);
        if (!d.desktop) pacing.beforeFrame(sv.http, sv.credentials, dt);
        sv.http.poll();
        sv.credentials.poll();
        sv.adMediation.tick(dt);
        sv.adNetwork.tick(dt);
        sv.gameServices.tick(dt);
        takeAudioDevice(d, *sv.audio);
        world.frame(dt);
        const bool pausedNow = world.time().timeScale == 0;
        const bool sceneChanged = &world.activeScene() != sceneSeen;
        sceneSeen = &world.activeScene();
        sv.prefs->commit(world.time().unscaledTime,
                         life.takeCommit() || sceneChanged || (pausedNow && !paused));
        paused = pausedNow;
        const bool lastFrame = o.maxFrames > 0 && world.time().frameCount >= o.maxFrames;
        if (d.desktop) {
            presentFrame(*d.desktop, world, sv.platform, o.maxFrames, lastFrame, last);
            frameCpu.frameDone();
            if (lastFrame) return 0;
            // In the background nobody sees the frames: a few a second keep the events coming.
            if (life.background() && !o.fixedDt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            startAudioOpening(d);
            d.desktop->startPads(o.dataDir);
        }
        if (loadFailed && o.headless && !scripted) return 1;
        if (sv.platform.quitRequested()) return 0;
        if (afterFrame && !afterFrame(world)) return 0;
        if (lastFrame) return 0;
    }
}

}  // namespace

int run(int argc, char** argv, const Hooks& hooks, const std::function<void()>& registerExtra,
        const AfterFrame& afterFrame) {
    Options o;
    if (auto code = parseCommandLine(argc, argv, o)) return *code;

    engine::Log::addStdoutSink();
    engine::Settings settings;
    std::shared_ptr<const engine::ContentFiles> content;
    if (auto s = loadContentAndSettings(o, content, settings); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 2;
    }

    engine::render::setFontContent(content);
    Display display;  // before the world: see Display
    engine::World world;
    if (!o.traceFile.empty() && !world.trace().openFile(o.traceFile)) {
        std::fprintf(stderr, "cannot write trace file %s\n", o.traceFile.c_str());
        return 2;
    }
    // Log lines go to the trace until the run ends, whichever way it ends: the sink points into
    // this world.
    struct SinkRemoval {
        int id;
        ~SinkRemoval() {
            if (id) engine::Log::removeSink(id);
        }
    } traceSink{engine::Log::addSink([&](std::string_view l) {
        world.trace().emit({{"ev", "log"}, {"text", std::string(l)}});
    })};

    Services services(world, o, settings, content);
    AutoplayOptions autoplayOptions;
    autoplayOptions.danceYes = o.dance == "yes";
    std::shared_ptr<Autoplay> autopilot =
        hooks.makeAutoplay ? hooks.makeAutoplay(world, autoplayOptions) : nullptr;

    engine::registerEngineTypes();
    game::registerGameTypes();
    if (registerExtra) registerExtra();
    game::applyPlayerSettings(world);  // volumes and frame cap from the player's last run

    engine::SceneLoader loader(content);
    if (settings.has("scenes.object_budget"))
        loader.setObjectBudget(std::size_t(settings.integer("scenes.object_budget")));
    if (auto order = loader.loadBuildOrder(); !order) {
        std::fprintf(stderr, "%s\n", order.error().c_str());
        return 2;
    }
    world.setSceneProvider(&loader);
    bool loadFailed = false;
    world.onLoadError = [&](const std::string& msg) {
        engine::Log::error(msg);
        loadFailed = true;
    };
    // A player (or a scenario playing as one) gets the error page and a way back; a bare
    // headless run has nobody to read it and ends with an error instead.
    if (!o.headless || o.scripted()) world.errorScene = buildErrorScene;

    if (auto s = openDisplay(world, o, display); !s) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        return 2;
    }
    auto script = loadScript(world, o, hooks, autopilot.get(), display);
    if (!script) {
        std::fprintf(stderr, "%s\n", script.error().c_str());
        return 2;
    }
    std::unique_ptr<Script> runner = std::move(*script);
    if (o.scene.empty()) {
        if (loader.buildOrder().empty()) {
            std::fprintf(stderr, "the build lists no scenes\n");
            return 2;
        }
        o.scene = loader.buildOrder().front();
    }
    // A script that starts its own scene first decides where the game begins.
    world.loadSceneNow(o.scene);
    if (loadFailed && o.headless && !o.scripted()) return 1;
    bool autopilotDriving = false;
    if (o.autoplay) {
        if (!autopilot)
            engine::Log::engine("autopilot: not in this build");
        else if (auto e = autopilot->start(); !e.empty())
            engine::Log::engine("autopilot: " + e);
        else
            autopilotDriving = true;
    }

    // An autoplayed run ends with its level, unless it is the demo (or a script decides the end).
    std::optional<int> autoplayEnd;
    const bool endWithLevel = autopilotDriving && !o.demo && !o.scripted();
    bool levelEndTraced = false;
    const AfterFrame frameCheck = [&](engine::World& w) {
        if (afterFrame && !afterFrame(w)) return false;
        traceBus(w, o.traceBusFrames);
        if (autopilot) {  // each level the autopilot ends, scripted or not, once
            const bool ended = !autopilot->result().empty();
            if (ended && !levelEndTraced) traceLevelEnd(w, autopilot->result());
            levelEndTraced = ended;
        }
        if (!endWithLevel) return true;
        const std::string result = autopilot->result();
        if (result.empty()) return true;
        engine::Log::engine("autopilot: level " + std::string(result == "complete" ? "complete" : "failed"));
        autoplayEnd = result == "complete" ? 0 : 1;
        return false;
    };
    int code = runLoop(world, o, services, display, loader, runner.get(), loadFailed, frameCheck);
    if (autoplayEnd) code = *autoplayEnd;
    services.prefs->flush();
    engine::Log::removeSink(traceSink.id);
    traceSink.id = 0;
    return code;
}

}  // namespace app
