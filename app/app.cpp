#include "app/app.hpp"

#include <CLI/CLI.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>

#include "app/desktop.hpp"
#include "app/settings_file.hpp"
#include "engine/render/sprites.hpp"
#include "engine/render/world_render.hpp"
#include "engine/ads/ad_mediation.hpp"
#include "engine/ads/ad_network.hpp"
#include "engine/services/game_services_client.hpp"
#include "engine/audio/audio_source.hpp"
#include "engine/audio/sdl_audio_backend.hpp"
#include "engine/core/log.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/credential_store.hpp"
#include "engine/platform/http_client.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/register_engine.hpp"
#include "engine/scene_files/scene_loader.hpp"
#include "engine/ui/ui_builder.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/register.hpp"
#include "game/screens/ErrorPage.hpp"
#include "game/screens/SettingsScript.hpp"
#include "engine/core/trace.hpp"

#include "engine/render/window.hpp"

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
    auto* b = ui::label(body, "Some of the game's files for it are missing or damaged. Reinstalling the game mends this.", 26);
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
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return std::nullopt;
    if (w < 320 || h < 240 || w > 8192 || h > 8192) return std::nullopt;
    return glm::ivec2(w, h);
}

int run(int argc, char** argv, const Hooks& hooks, const std::function<void()>& registerExtra,
        const AfterFrame& afterFrame) {
    CLI::App cli{"Busline: a city bus-driving game"};
    bool headless = false, autoplay = false;
    std::string dataDir, settingsFile, scene, script, traceFile, ads = "ready", content;
    std::string dance = "yes";
    float dt = 1.f / 60;
    long maxFrames = 0;
    std::string windowSize;
    bool fullscreen = false;
    cli.set_version_flag("--version", std::string("busline ") + BUSLINE_VERSION);
    cli.add_option("--window", windowSize, "window size in points, WIDTHxHEIGHT (default 1280x720)")
        ->check([](const std::string& v) { return parseWindowSize(v) ? std::string() : "expected WIDTHxHEIGHT (width 320 to 8192, height 240 to 8192), such as 1600x900"; });
    cli.add_flag("--fullscreen", fullscreen, "start full screen at the desktop's resolution (F11 toggles)");
    cli.add_flag("--headless", headless, "no window, GL or audio device; frames advance by --dt");
    cli.add_option("--data-dir", dataDir, "where the preference store lives");
    cli.add_option("--settings", settingsFile, "build settings file (default: <content>/settings.toml)");
    cli.add_option("--scene", scene, "start in this scene instead of the first of the build");
    cli.add_option("--script", script, "run a scenario; exit 0 when every step holds");
    cli.add_option("--trace", traceFile, "write one JSON object a line for what the game does");
    cli.add_option("--ads", ads, "simulated ads: ready, empty or skip")->check(CLI::IsMember({"ready", "empty", "skip"}));
    cli.add_flag("--autoplay", autoplay, "the autopilot drives the loaded level");
    cli.add_option("--dance", dance, "the autopilot's answer to the dance question: yes or no")
        ->check(CLI::IsMember({"yes", "no"}));
    cli.add_option("--content", content, "content folder (scenes, prefabs, levels, settings)");
    cli.add_option("--frames", maxFrames, "quit after this many frames (benchmarks; 0 = run on)")->check(CLI::NonNegativeNumber);
    cli.add_option("--dt", dt, "frame time in headless mode, seconds")->check(CLI::Range(0.001f, 0.1f));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }

    engine::Log::addStdoutSink();
    if (content.empty()) {
        content = defaultContentDir();
        engine::Log::engine("content from " + content);
    }
    if (settingsFile.empty()) settingsFile = content + "/settings.toml";
    engine::Settings settings;
    if (auto e = loadSettings(settingsFile, settings); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 2;
    }

    // The window outlives the world, so the renderer frees its GL objects while the context exists.
    std::unique_ptr<Desktop> desktop;
    std::shared_ptr<engine::render::RenderSystem> headlessUi;
    engine::World world;
    if (!traceFile.empty() && !world.trace().openFile(traceFile)) {
        std::fprintf(stderr, "cannot write trace file %s\n", traceFile.c_str());
        return 2;
    }
    int traceSink = engine::Log::addSink([&](std::string_view l) {
        world.trace().emit({{"ev", "log"}, {"text", std::string(l)}});
    });

    if (dataDir.empty()) dataDir = defaultDataDir();
    auto prefs = engine::PrefStore::open(dataDir);
    // Rewritten every physics step and read only while driving: saved once a second, not per step.
    prefs->setTelemetryKeys({"BusSpeed"});
    // One line per write, once the frame's commit has said whether it reached the disk. Only a
    // traced run (a trace file or a scenario) wants them: an untraced one builds no event per frame.
    if (!traceFile.empty() || !script.empty())
        prefs->setObserver([&](std::string_view key, const std::string& valueJson, bool saved) {
            auto v = nlohmann::json::parse(valueJson, nullptr, false);
            world.trace().emit({{"ev", "pref"}, {"key", std::string(key)}, {"value", v}, {"saved", saved}});
        });
    // A scene change or a pause makes even telemetry durable: the player may leave right after.
    // A new active scene is a new Scene object (made while the old one still exists).
    const engine::Scene* sceneSeen = nullptr;
    engine::CredentialStore credentials;
    engine::HttpClient http;
    http.setSentObserver([&](const engine::HttpSent& sent) {
        if (!world.trace().wanted()) return;
        auto r = engine::redactForTrace(sent);
        nlohmann::json headers = nlohmann::json::object();
        for (auto& [k, v] : r.headers) headers[k] = v;
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        world.trace().emit({{"ev", "http"}, {"method", r.method}, {"path", r.path}, {"headers", headers},
                            {"body", body.is_discarded() ? nlohmann::json(r.body) : body}});
    });
    // An earlier run may have left the account token under the plain preference key.
    engine::takeOverPlainToken(*prefs, credentials, "myToken");
    DesktopPlatform platform(world);
    platform.launchOpener = !headless;
    engine::AdMediation adMediation(world, ads == "empty"  ? engine::AdMediation::Mode::Empty
                                           : ads == "skip" ? engine::AdMediation::Mode::Skip
                                                           : engine::AdMediation::Mode::Ready);
    world.services.ads = &adMediation;
    engine::AdNetwork adNetwork(world, ads == "empty"  ? engine::AdNetwork::Mode::Empty
                                       : ads == "skip" ? engine::AdNetwork::Mode::Skip
                                                       : engine::AdNetwork::Mode::Ready);
    world.services.adNetwork = &adNetwork;
    engine::GameServicesClient gameServices(
        world, dataDir,
        {{settings.string("services.achievement_level_1"), settings.string("services.achievement_cars_unlocked"),
          settings.string("services.achievement_game_completed")},
         settings.boolean("services.fail_sign_in")});
    world.services.gameServices = &gameServices;
    platform.packageId = settings.string("app.package_id");

    world.services.prefs = prefs.get();
    world.services.credentials = &credentials;
    world.services.http = &http;
    world.services.settings = &settings;
    world.services.platform = &platform;
    auto audio = std::make_shared<engine::AudioSystem>();
    world.addSystem(audio);
    AutoplayOptions autoplayOptions;
    autoplayOptions.danceYes = dance == "yes";
    std::shared_ptr<Autoplay> autopilot = hooks.makeAutoplay ? hooks.makeAutoplay(world, autoplayOptions) : nullptr;

    engine::registerEngineTypes();
    game::registerGameTypes();
    if (registerExtra) registerExtra();
    game::applyPlayerSettings(world);  // volumes and frame cap from the player's last run

    engine::SceneLoader loader(content);
    if (settings.has("scenes.object_budget")) loader.setObjectBudget(std::size_t(settings.integer("scenes.object_budget")));
    if (auto order = loader.loadBuildOrder(); !order) {
        std::fprintf(stderr, "%s\n", order.error().c_str());
        return 2;
    }
    world.setSceneProvider(&loader);
    bool loadFailed = false;
    world.onLoadError = [&](const std::string& msg) {
        engine::Log::write(msg);
        loadFailed = true;
    };
    // A player (or a scenario playing as one) gets the error page and a way back; a bare
    // headless run has nobody to read it and ends with an error instead.
    const bool scripted = !script.empty();
    if (!headless || scripted) world.errorScene = buildErrorScene;

    // Start-up work on other threads; joined (if still running) before the window closes.
    std::future<void> spriteWarmup;
    std::future<std::pair<std::shared_ptr<engine::SdlAudioBackend>, std::string>> audioOpening;
    if (!headless) {
        std::string err;
        engine::render::WindowOptions wopt;
        if (auto sz = parseWindowSize(windowSize)) wopt.width = sz->x, wopt.height = sz->y;
        wopt.fullscreen = fullscreen;
        // The UI's sprite atlas is drawn on the CPU while the window and the renderer open.
        spriteWarmup = std::async(std::launch::async, [] { (void)engine::render::spriteAtlas(); });
        desktop = Desktop::open(world, wopt, err);
        if (!desktop) {
            std::fprintf(stderr, "cannot open the game window: %s\n(on a machine without a display, run with --headless or under xvfb-run)\n",
                         err.c_str());
            return 2;
        }
        // Opening the sound device (driver probing, synthesising the clips) takes a few hundred ms:
        // it runs beside the first scene's load and first frames, after the video subsystem is up;
        // sound starts with the frame after it is ready.
        audioOpening = std::async(std::launch::async, [] {
            std::string why;
            auto dev = engine::SdlAudioBackend::open(why);
            return std::make_pair(dev, why);
        });
    } else {
        std::string err;
        headlessUi = installHeadlessUi(world, err);
        if (!headlessUi) engine::Log::engine("no UI layout headless: " + err);
    }

    std::unique_ptr<Script> runner;
    if (!script.empty()) {
        if (!hooks.loadScript) {
            std::fprintf(stderr, "this build cannot run scenario scripts\n");
            return 2;
        }
        ScriptContext ctx{world, autopilot.get(), {}};
        if (desktop)
            ctx.screenshot = [&](const std::string& file) -> std::string {
                std::string err;
                if (!desktop->renderer().screenshot(world, file, 1, err)) return err;
                return {};
            };
        auto loaded = hooks.loadScript(ctx, script);
        if (!loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().c_str());
            return 2;
        }
        runner = std::move(*loaded);
    }
    if (scene.empty()) {
        if (loader.buildOrder().empty()) {
            std::fprintf(stderr, "the build lists no scenes\n");
            return 2;
        }
        scene = loader.buildOrder().front();
    }
    // A script that starts its own scene first decides where the game begins.
    world.loadSceneNow(scene);
    if (loadFailed && headless && !scripted) return 1;
    if (autoplay) {
        if (!autopilot)
            engine::Log::engine("autopilot: not in this build");
        else if (auto e = autopilot->start(); !e.empty())
            engine::Log::engine("autopilot: " + e);
    }

    int code = 0;
    auto last = std::chrono::steady_clock::now();
    bool paused = false;
    // Headless frames run as fast as the CPU allows, except while a request is out: then game time
    // may not outrun wall time, so a scenario's timeout means the seconds a player would wait,
    // whatever the machine's speed. `paceStart` is the wall time the wait began at, `paceGame` the
    // game time run since.
    bool pacing = false;
    std::chrono::steady_clock::time_point paceStart;
    double paceGame = 0;
    while (true) {
        if (desktop) {
            if (!desktop->pumpEvents()) {
                platform.quit();
                break;
            }
            auto now = std::chrono::steady_clock::now();
            // Real frame time, capped so a stall (a dragged window) does not jump the game.
            dt = std::min(0.1f, std::chrono::duration<float>(now - last).count());
            last = now;
        }
        if (scripted) {
            auto st = runner->tick();
            if (st == Script::State::Passed) break;
            if (st == Script::State::Failed) {
                code = 1;
                break;
            }
        }
        if (desktop)
            if (auto* r = desktop->renderer().renderer()) r->setResolutionScale(platform.resolutionScale);
        if (!desktop && http.inFlight() > 0) {
            if (!pacing) {
                pacing = true;
                paceStart = std::chrono::steady_clock::now();
                paceGame = 0;
            }
            // Wakes as soon as a reply is complete, so it reaches the game within this frame.
            http.waitUntil(paceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(paceGame)));
            paceGame += dt;
        } else {
            pacing = false;
        }
        http.poll();
        adMediation.tick(dt);
        adNetwork.tick(dt);
        gameServices.tick(dt);
        if (audioOpening.valid() && audioOpening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            auto [dev, why] = audioOpening.get();
            if (dev)
                audio->setBackend(dev);
            else
                engine::Log::engine(why + "; playing without sound");
        }
        world.frame(dt);
        const bool pausedNow = world.time().timeScale == 0;
        const bool sceneChanged = &world.activeScene() != sceneSeen;
        sceneSeen = &world.activeScene();
        prefs->commit(world.time().unscaledTime, sceneChanged || (pausedNow && !paused));
        paused = pausedNow;
        const bool lastFrame = maxFrames > 0 && world.time().frameCount >= maxFrames;
        if (desktop) {
            desktop->present();
            if (maxFrames > 0 && world.time().frameCount == 1) {
                // For start-up benchmarks: the moment the first frame is on screen.
                std::fputs("[engine] first frame shown\n", stdout);
                std::fflush(stdout);
            }
            if (lastFrame) break;  // shown; no wait for a next frame that will not come
            // Without vsync (refused by the driver, or a virtual display) hold the cap instead of
            // spinning every core.
            // The player's frame cap (30 or 60) holds with vsync too.
            auto spent = std::chrono::steady_clock::now() - last;
            const auto budget = std::chrono::microseconds(platform.frameCap <= 30 ? 33333 : 16000);
            if ((!desktop->vsyncOn() || platform.frameCap <= 30) && spent < budget) std::this_thread::sleep_for(budget - spent);
        }
        if (loadFailed && headless && !scripted) {
            code = 1;
            break;
        }
        if (platform.quitRequested()) break;
        if (afterFrame && !afterFrame(world)) break;
        if (lastFrame) break;
    }
    prefs->flush();
    engine::Log::removeSink(traceSink);
    return code;
}

}  // namespace app
