// What the player runs, timed from outside the process:
//  - the whole `busline` process headless with the autopilot on Level5 and on the largest level,
//    frames per second from two runs of different length (so start-up and load cancel out),
//    against the in-process loop without rendering (the same level, the same frames);
//  - frame cost with 1x to 4x the city's static buildings (in process, headless render system);
//  - windowed start-up to the first frame on screen (not counting the exit) against gl_floor (a minimal SDL2
//  + GL 3.3 program) under
//    the same display, and what loading Level5 adds to it.
// Every run gets its own temporary data folder, removed afterwards; nothing is written into the
// source or build tree and no process outlives the benchmark. Without a display the windowed part
// re-runs itself under xvfb-run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/physics/physics_system.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/world_render.hpp"
#include "tests/game/game_test_support.hpp"
#include "tools/autopilot/autopilot.hpp"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char t[] = "/tmp/busline-bench-XXXXXX";
        if (::mkdtemp(t)) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

/// Wall seconds of one run of `args` (stdout and stderr dropped); negative when it failed.
double timedRun(std::vector<std::string> args) {
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    ::waitpid(pid, &st, 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? s : -1;
}

/// Seconds from starting `args` to its "first frame shown" line on stdout (the process's exit is
/// not counted); negative when it never says so or fails.
double timeToFirstFrame(std::vector<std::string> args) {
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    double at = -1;
    std::string seen;
    char buf[4096];
    while (at < 0) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, std::size_t(n));
        if (seen.find("first frame shown") != std::string::npos)
            at = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? at : -1;
}

/// Best of `n` runs (the least disturbed by the other work on the machine).
double best(int n, const std::vector<std::string>& args) {
    double b = 1e30;
    for (int i = 0; i < n; ++i) {
        const double s = timedRun(args);
        if (s < 0) return -1;
        b = std::min(b, s);
    }
    return b;
}

std::vector<std::string> game(const std::string& scene, long frames, bool headless, const TempDir& d) {
    std::vector<std::string> a = {BUSLINE_BIN,     "--content", GAME_CONTENT,          "--data-dir",
                                  d.path.string(), "--frames",  std::to_string(frames)};
    if (!scene.empty()) a.insert(a.end(), {"--scene", scene});
    if (headless) a.insert(a.end(), {"--headless", "--autoplay"});
    return a;
}

constexpr long kShort = 600, kLong = 3000;  // frames; the difference is what is timed
// 2,400 frames of a level take under 0.1 s, about the spread of a process's start-up, so each
// length is the best of several runs.
constexpr int kProcessRuns = 5;

double processFps(const std::string& scene) {
    TempDir d;
    const double a = best(kProcessRuns, game(scene, kShort, true, d)),
                 b = best(kProcessRuns, game(scene, kLong, true, d));
    if (a < 0 || b < 0 || b <= a) return -1;
    return double(kLong - kShort) / (b - a);
}

/// The same level and frames in this process: the game's systems without the app around them
/// (no render system, no router, no app loop).
double inProcessFps(const std::string& scene, int cityCopies = 1, bool withRenderSystem = false) {
    testing_support::GameWorld g;
    g.world.addSystem(std::make_shared<engine::PhysicsSystem>());
    auto pilot = std::make_shared<tools::Autopilot>();
    g.world.addSystem(pilot);
    std::shared_ptr<engine::render::RenderSystem> rs;
    if (withRenderSystem) {
        if (auto made = engine::render::RenderSystem::create(nullptr)) {
            rs = *made;
            g.world.addSystem(rs);
        }
    }
    g.prefs->setInt("SelectedMode", 2);
    g.load(scene);
    if (cityCopies > 1) {
        // Further copies of every static renderer, 3 km apart: more city, the same drive.
        std::vector<engine::render::MeshRenderer*> statics;
        g.world.visit([&](engine::GameObject& go) {
            if (auto* m = go.getComponent<engine::render::MeshRenderer>(); m && m->isStatic)
                statics.push_back(m);
        });
        for (int k = 1; k < cityCopies; ++k)
            for (auto* m : statics) {
                auto* go = g.world.createObject(m->gameObject().name);
                go->transform().setPosition(m->transform().position() +
                                            engine::Vec3(3000.f * float(k), 0, 0));
                go->transform().setRotation(m->transform().rotation());
                go->transform().setLocalScale(m->transform().localScale());
                auto* c = go->addComponent<engine::render::MeshRenderer>();
                c->mesh = m->mesh;
                c->length = m->length, c->width = m->width, c->depth = m->depth, c->height = m->height;
                c->floors = m->floors, c->number = m->number, c->style = m->style,
                c->colorIndex = m->colorIndex;
                c->seed = m->seed, c->color = m->color, c->isStatic = true;
            }
    }
    pilot->start();
    g.frames(int(kShort));
    const auto t0 = Clock::now();
    g.frames(int(kLong - kShort));
    return double(kLong - kShort) / std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string largestLevel() {
    std::string name;
    std::uintmax_t size = 0;
    for (auto& e : fs::directory_iterator(fs::path(GAME_CONTENT) / "scenes")) {
        const std::string stem = e.path().stem().string();
        // Numbered levels only: "LevelSelection" is a menu.
        const bool numbered = stem.size() > 5 && stem.rfind("Level", 0) == 0 &&
                              stem.find_first_not_of("0123456789", 5) == std::string::npos;
        if (!numbered || e.path().extension() != ".json") continue;
        if (e.file_size() > size) size = e.file_size(), name = stem;
    }
    return name;
}

// The whole process against the same level in this process, measured in turn for several rounds so
// both see the machine in the same state (this one's speed drifts by 2x over seconds); each figure
// is the median of its rounds, the ratio the median of the rounds' ratios.
struct Headless {
    double whole = -1, inProcess = -1, ratio = -1;
};
Headless headlessRatio(const std::string& scene) {
    constexpr int kRounds = 5;
    std::vector<double> whole, inProc, ratio;
    for (int r = 0; r < kRounds; ++r) {
        const double in = inProcessFps(scene), w = processFps(scene);
        if (in <= 0 || w <= 0) return {};
        inProc.push_back(in);
        whole.push_back(w);
        ratio.push_back(w / in);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(whole), median(inProc), median(ratio)};
}

void headlessPart() {
    const Headless l5 = headlessRatio("Level5");
    std::printf(
        "headless Level5: whole busline process %.0f frames/s, in-process without rendering %.0f frames/s, "
        "ratio %.2f\n",
        l5.whole, l5.inProcess, l5.ratio);
    const std::string big = largestLevel();
    if (!big.empty() && big != "Level5") {
        const Headless b = headlessRatio(big);
        std::printf(
            "headless %s (largest level): whole process %.0f frames/s, in-process %.0f frames/s, ratio "
            "%.2f\n",
            big.c_str(), b.whole, b.inProcess, b.ratio);
    }
    double base = 0;
    for (int k = 1; k <= 4; ++k) {
        const double fps = std::max(inProcessFps("Level5", k, true), inProcessFps("Level5", k, true));
        if (k == 1) base = fps;
        std::printf(
            "Level5 with %dx the static buildings (headless render system): %.0f frames/s, frame cost %.2fx "
            "of 1x\n",
            k, fps, base / fps);
    }
}

void windowedPart() {
    TempDir d;
    // The three are run in turn, not one after the other, so a slow spell of the machine weighs
    // on all of them alike; each is the best of its runs.
    double floor = 1e30, first = 1e30, level = 1e30;
    const std::vector<std::string> floorArgs = {GL_FLOOR_BIN}, firstArgs = game("", 1, false, d),
                                   levelArgs = game("Level5", 1, false, d);
    for (int i = 0; i < 7 && floor >= 0 && first >= 0 && level >= 0; ++i) {
        floor = std::min(floor, timeToFirstFrame(floorArgs));
        first = std::min(first, timeToFirstFrame(firstArgs));
        level = std::min(level, timeToFirstFrame(levelArgs));
    }
    if (floor < 0 || first < 0 || level < 0) {
        std::printf("windowed: a run failed (floor %.3f s, game %.3f s, Level5 %.3f s)\n", floor, first,
                    level);
        return;
    }
    std::printf("windowed start to first frame: busline %.0f ms, SDL2 + GL floor %.0f ms, ratio %.2f\n",
                first * 1e3, floor * 1e3, first / floor);
    std::printf(
        "windowed Level5 as the first scene: %.0f ms to its first frame, %.0f ms more than the first scene "
        "of the build\n",
        level * 1e3, (level - first) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    bool windowedOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--windowed-only") windowedOnly = true;
    if (!windowedOnly) headlessPart();
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        windowedPart();
    } else if (!windowedOnly) {
        std::fflush(stdout);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> a = {"/usr/bin/xvfb-run",     "-a", "-s",
                                      "-screen 0 1280x720x24", self, "--windowed-only"};
        std::vector<char*> av;
        for (auto& s : a) av.push_back(s.data());
        av.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, av[0], nullptr, nullptr, av.data(), environ) == 0) {
            int st;
            ::waitpid(pid, &st, 0);
        } else {
            std::printf("windowed: no display and no xvfb-run\n");
        }
    }
    return 0;
}
