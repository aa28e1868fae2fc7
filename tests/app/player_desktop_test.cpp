// What a desktop player meets: the command line, settings that outlive the run, and a gamepad
// plugged in and out while the game runs.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/app.hpp"
#include "app/desktop.hpp"
#include "engine/core/log.hpp"
#include "engine/core/world.hpp"
#include "engine/render/window.hpp"
#include "tests/app/app_run.hpp"
#include "tests/app/offscreen_desktop.hpp"

namespace fs = std::filesystem;

namespace {

using app_test::runApp;
using app_test::tempDir;

}  // namespace

// Each row isolates one rule: either case of x separates the numbers, 320 is accepted where 319 is
// refused, and a missing number, a second x, another separator, a minus sign or a huge width is
// refused. The zeros in refused rows are fillers that go uncompared.
TEST(CommandLine, WindowSizesAreReadOrRefused) {
    struct Case {
        const char* text;
        bool ok;
        int w, h;
    } cases[] = {{"1600x900", true, 1600, 900},
                 {"2400X1080", true, 2400, 1080},
                 {"320x240", true, 320, 240},
                 {"319x240", false, 0, 0},
                 {"1280x", false, 0, 0},
                 {"x720", false, 0, 0},
                 {"1280x720x2", false, 0, 0},
                 {"1280*720", false, 0, 0},
                 {"99999x720", false, 0, 0},
                 {"-1280x720", false, 0, 0},
                 {"", false, 0, 0}};
    for (const auto& c : cases) {
        auto got = app::parseWindowSize(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        // A failed EXPECT carries on, so got is tested before it is dereferenced. Testing c.ok as
        // well keeps a wrongly accepted size from being compared with the filler zeros.
        if (got && c.ok) {
            EXPECT_EQ(*got, glm::ivec2(c.w, c.h)) << c.text;
        }
    }
}

TEST(CommandLine, VersionPrintsAndBadFlagsAreRefusedBeforeAnythingStarts) {
    auto r = runApp("--version");
    EXPECT_EQ(r.code, 0) << r.out;
    // rfind from position 0 can match only at the start of the string, so this asks whether the
    // output begins with the name, not whether it appears somewhere.
    EXPECT_EQ(r.out.rfind("busline ", 0), 0u) << r.out;
    auto d = tempDir("cli");
    // The bad flag goes last on a command line that already names its data and content
    // directories, so those are not what the run is missing when it stops.
    for (const char* bad : {"--window 10x10", "--window big", "--fullscreen=maybe"}) {
        r = runApp(std::string("--headless --data-dir ") + d.string() + " --content " GAME_CONTENT " " + bad);
        EXPECT_NE(r.code, 0) << bad;
        EXPECT_EQ(r.out.find("scenario passed"), std::string::npos) << bad;
    }
    r = runApp("--headless --window 10x10");
    EXPECT_NE(r.out.find("WIDTHxHEIGHT"), std::string::npos) << r.out;
    // The three refused runs shared this directory, so a file written by any of them would still
    // be here. is_empty throws on a missing path, so tempDir must have created it.
    EXPECT_TRUE(fs::is_empty(d)) << "a refused start writes no store";
    fs::remove_all(d);
}

// Two runs share one data directory: the first clicks through the settings panel, the second has
// to find the results. Two clicks down leave music at 0.8 and one leaves effects at 0.9. The frame
// cap is left alone, so it must show 60 fps while its pref stays absent: showing a default does
// not store it.
TEST(PlayerSettings, ChangesOutliveTheRunAndApplyAtTheNextStart) {
    auto d = tempDir("settings");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a run reads it.
    std::ofstream(d / "change.json") << R"({"steps": [
      {"do": "wait_until", "scene": "MainMenu", "timeout": 8},
      {"do": "click", "op": "SettingsScript.OpenSettings"},
      {"do": "click", "op": "SettingsScript.MusicDown"},
      {"do": "click", "op": "SettingsScript.MusicDown"},
      {"do": "click", "op": "SettingsScript.EffectsDown"},
      {"do": "click", "op": "SettingsScript.ShadowsClicked"},
      {"do": "click", "op": "SettingsScript.SensitivityUp"},
      {"do": "click", "op": "SettingsScript.CloseSettings"}]})";
    // The next run applies the volumes before any screen opens the panel.
    std::ofstream(d / "check.json") << R"({"steps": [
      {"do": "expect", "volume": 0.8, "channel": "music"},
      {"do": "expect", "volume": 0.9, "channel": "effects"},
      {"do": "wait_until", "scene": "MainMenu", "timeout": 8},
      {"do": "click", "op": "SettingsScript.OpenSettings"},
      {"do": "expect", "field": "SettingsScript.musicText", "text": "80%"},
      {"do": "expect", "field": "SettingsScript.effectsText", "text": "90%"},
      {"do": "expect", "field": "SettingsScript.shadowsText", "text": "Off"},
      {"do": "expect", "field": "SettingsScript.sensitivityText", "text": "1.25"},
      {"do": "expect", "field": "SettingsScript.frameCapText", "text": "60 fps"},
      {"do": "expect", "pref": "FrameCap", "absent": true}]})";
    // The base ends in --script so that each run appends just its own file. The store goes in a
    // subdirectory, apart from the two scripts.
    const std::string base =
        "--headless --data-dir " + (d / "data").string() + " --content " GAME_CONTENT " --script ";
    auto r = runApp(base + (d / "change.json").string());
    // Fatal, because the second run can prove nothing if the changes were not made.
    ASSERT_EQ(r.code, 0) << r.out;
    r = runApp(base + (d / "check.json").string());
    EXPECT_EQ(r.code, 0) << r.out;
    fs::remove_all(d);
}

// A virtual pad through SDL's own joystick layer: hot-plugged, read, pulled out mid-turn.
TEST(Gamepad, APadPluggedInWhileRunningDrivesAndLetsGoWhenPulledOut) {
    // An offscreen window never has the keyboard focus, and SDL drops pad input without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Declared before the desktop that is opened on it, so it is destroyed after it.
    engine::World world;
    auto opened = app_test::openOffscreenDesktop(world);
    if (!opened) GTEST_SKIP() << "no offscreen window here: " << opened.error();
    auto desktop = std::move(*opened);
    // Pads are started and the queue drained before the virtual pad exists, so it has to arrive as
    // a hot-plug and earlier events are handled before the log sink listens.
    desktop->startPads();
    ASSERT_TRUE(desktop->pumpEvents());
    bool connected = false;
    // The |= keeps the flag set once a matching line has come, whatever is logged afterwards.
    const int sink =
        engine::Log::addSink([&](std::string_view l) { connected |= l.find("gamepad connected") != l.npos; });

    // The axis and button counts come from SDL's controller enums, so the enum values used below
    // double as the raw joystick's axis and button numbers.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_TRUE(joy) << SDL_GetError();
    // The order matters: the joystick update turns values set on the virtual pad into events,
    // pumpEvents hands those to the game, and the world frame lets the input be read. A failed
    // ASSERT in here leaves the lambda, not the test.
    auto frame = [&] {
        SDL_JoystickUpdate();
        ASSERT_TRUE(desktop->pumpEvents());
        world.frame(1.f / 60);
    };
    frame();
    ASSERT_TRUE(SDL_IsGameController(index)) << "SDL took the virtual pad for a plain joystick";
    ASSERT_TRUE(connected) << "no gamepad connected line";

    // Raw values are 16-bit. For a trigger, -32768 to 32767 becomes 0 to 1, so raw 0 is half
    // pressed; for the stick it becomes -1 to 1, and 3000, about 0.09, must read as 0. Rows build
    // on one another: the pad ends with throttle and steering both at 1, which the unplugging
    // below relies on.
    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 raw;
        engine::Axis seen;
        float want;
    } cases[] = {
        {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, engine::Axis::Throttle, 1.f},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0, engine::Axis::Brake,
         0.5f},  // a trigger spans the whole raw range
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, engine::Axis::Steer, -1.f},
        {SDL_CONTROLLER_AXIS_LEFTX, 3000, engine::Axis::Steer, 0.f},  // inside the dead zone
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, engine::Axis::Steer, 1.f},
    };
    for (const auto& c : cases) {
        SDL_JoystickSetVirtualAxis(joy, c.axis, c.raw);
        frame();
        EXPECT_NEAR(world.input().axis(c.seen), c.want, 0.01f)
            << SDL_GameControllerGetStringForAxis(c.axis) << " " << c.raw;
    }
    // One button must show up as two keys, Escape and Back. It is not released, so the pad is
    // pulled out with Start still held.
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
    frame();
    EXPECT_TRUE(world.input().getKeyDown(engine::Key::Escape));  // Start pauses
    EXPECT_TRUE(world.input().getKey(engine::Key::Back));

    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    // With two frames before the checks, a release that reaches the input one frame after the
    // removal still counts.
    frame();
    frame();
    EXPECT_EQ(world.input().axis(engine::Axis::Steer), 0.f);
    EXPECT_EQ(world.input().axis(engine::Axis::Throttle), 0.f);
    EXPECT_FALSE(world.input().getKey(engine::Key::Escape)) << "a pulled pad lets go of what it held";
    engine::Log::removeSink(sink);
}

// Keys count by where they sit: on an AZERTY board the key in QWERTY's W place prints "Z" and
// drives forward, the "Q" key in A's place steers left, and the "W" key (QWERTY's Z place)
// does nothing. The events are the ones SDL delivers for that layout.
TEST(Keyboard, KeysCountByPositionSoWasdDrivesOnAzerty) {
    engine::World world;
    auto opened = app_test::openOffscreenDesktop(world);
    if (!opened) GTEST_SKIP() << "no offscreen window here: " << opened.error();
    auto desktop = std::move(*opened);
    // The event is pushed straight into SDL's queue, which leaves SDL's own keyboard state
    // untouched, so the desktop has to work from the event. It carries both the position
    // (scancode) and the printed letter (sym), and the two disagree in four of the six rows.
    auto key = [&](Uint32 type, SDL_Scancode code, SDL_Keycode printed) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = printed;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        ASSERT_TRUE(desktop->pumpEvents());
        world.frame(1.f / 60);
    };
    struct Case {
        SDL_Scancode code;
        SDL_Keycode azerty;  // what the AZERTY layout prints on that key
        engine::Key seen;    // the key the game sees, or Count for none
    } cases[] = {
        {SDL_SCANCODE_W, SDLK_z, engine::Key::W},     {SDL_SCANCODE_A, SDLK_q, engine::Key::A},
        {SDL_SCANCODE_S, SDLK_s, engine::Key::S},     {SDL_SCANCODE_D, SDLK_d, engine::Key::D},
        {SDL_SCANCODE_Z, SDLK_w, engine::Key::Count}, {SDL_SCANCODE_Q, SDLK_a, engine::Key::Count},
    };
    for (const auto& c : cases) {
        key(SDL_KEYDOWN, c.code, c.azerty);
        // Checks every key, not just the expected one: holding scancode A with sym q must give A
        // and leave Q up. Count lies outside the loop, so a row wanting Count expects no key at
        // all.
        for (int k = 0; k < int(engine::Key::Count); ++k)
            EXPECT_EQ(world.input().getKey(engine::Key(k)), engine::Key(k) == c.seen)
                << SDL_GetScancodeName(c.code) << " held, key " << k;
        // Released before the next row, where a key still held would fail the scan.
        key(SDL_KEYUP, c.code, c.azerty);
        EXPECT_FALSE(world.input().getKey(c.seen)) << SDL_GetScancodeName(c.code) << " released";
    }
}

// The window's own events as the game hears them: the left mouse button and fingers as pointers on
// the 1280x720 canvas (a move only while the button is held), focus, and what a phone's system says.
TEST(WindowEvents, MouseFingersFocusAndThePhonesWordReachTheGame) {
    engine::World world;
    auto opened = app_test::openOffscreenDesktop(world);
    if (!opened) GTEST_SKIP() << "no offscreen window here: " << opened.error();
    auto desktop = std::move(*opened);
    // SDL copies the event into its queue, so the caller's local may go. A result of 1 means
    // queued; 0 would mean an event filter dropped it.
    auto push = [&](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    auto mouse = [&](Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = type;
        // SDL_Event is a union, so the coordinates must go into the member that matches the type.
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = button;
            e.button.x = x;
            e.button.y = y;
        }
        push(e);
    };
    auto finger = [&](Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    };
    auto window = [&](Uint8 what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        push(e);
    };
    using Phase = engine::PointerEvent::Phase;
    mouse(SDL_MOUSEMOTION, 10, 10);  // no button held: not a drag
    mouse(SDL_MOUSEBUTTONDOWN, 80, 45);
    // Arrives while the left button is down, so it must neither add a press nor break the drag
    // that follows.
    mouse(SDL_MOUSEBUTTONDOWN, 100, 45, SDL_BUTTON_RIGHT);  // only the left button points
    mouse(SDL_MOUSEMOTION, 160, 90);
    mouse(SDL_MOUSEBUTTONUP, 240, 135);
    mouse(SDL_MOUSEMOTION, 200, 100);  // released: nothing
    finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f);
    finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f);
    finger(SDL_FINGERUP, 7, 0.75f, 0.25f);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    // Queued in the same order as the app events expected below, since that comparison is
    // order-sensitive.
    for (Uint32 type : {SDL_APP_WILLENTERBACKGROUND, SDL_APP_LOWMEMORY, SDL_APP_DIDENTERFOREGROUND}) {
        SDL_Event e{};
        e.type = type;
        push(e);
    }
    ASSERT_TRUE(desktop->pumpEvents());
    world.frame(1.f / 60);

    // Mouse positions are pixels of the 320x180 window, so they scale by 4: (80, 45) becomes (320,
    // 180). Finger positions are fractions of the window: (0.25, 0.5) becomes (320, 360). Finger 7
    // is seen as id 8, one higher, while the mouse is id 0.
    struct Want {
        Phase phase;
        int id;
        float x, y;
    } want[] = {{Phase::Down, 0, 320, 180}, {Phase::Drag, 0, 640, 360}, {Phase::Up, 0, 960, 540},
                {Phase::Down, 8, 320, 360}, {Phase::Drag, 8, 640, 360}, {Phase::Up, 8, 960, 180}};
    const auto& got = world.input().pointers();
    // Nine pointer events went in and six must come out, so this also proves the three ignored
    // ones left nothing. Being fatal, it keeps the loop's indexing in range.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].phase, want[i].phase) << "pointer event " << i;
        EXPECT_EQ(got[i].id, want[i].id) << "pointer event " << i;
        EXPECT_NEAR(got[i].position.x, want[i].x, 0.5f) << "pointer event " << i;
        EXPECT_NEAR(got[i].position.y, want[i].y, 0.5f) << "pointer event " << i;
    }
    EXPECT_FALSE(world.input().hasFocus());
    EXPECT_EQ(world.input().takeAppEvents(),
              (std::vector<engine::AppEvent>{engine::AppEvent::Background, engine::AppEvent::LowMemory,
                                             engine::AppEvent::Foreground}));

    // Sent while focus is lost, so code that took any window event for a focus gain would fail
    // here.
    window(SDL_WINDOWEVENT_MOVED);  // not a focus change
    ASSERT_TRUE(desktop->pumpEvents());
    world.frame(1.f / 60);
    EXPECT_FALSE(world.input().hasFocus());
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(desktop->pumpEvents());
    world.frame(1.f / 60);
    EXPECT_TRUE(world.input().hasFocus());
}
