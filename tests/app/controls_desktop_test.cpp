// The Controls screen's bindings through the real window's event loop: a key rebound by its
// position outlives a restart and reads the AZERTY name, a wheel SDL has no mapping for steers
// and drives once its axes are assigned, and a rumble reaches the device's motors through SDL.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "app/desktop.hpp"
#include "engine/core/log.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/render/window.hpp"
#include "game/level/ControlBindings.hpp"
#include "game/screens/ControlsScript.hpp"
#include "game/state/PrefKeys.hpp"
#include "tests/app/offscreen_desktop.hpp"

namespace fs = std::filesystem;
using game::Action;
using game::ControlBindings;

namespace {

fs::path tempDir(const char* what) {
    auto d = fs::temp_directory_path() /
             ("busline_controls_" + std::string(what) + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(d);
    return d;
}

/// A world with the store on `dataDir`, the real window and event loop, and the Controls screen's
/// behaviour on an open panel (the screen's labels are not needed to bind).
struct Session {
    engine::World world;
    std::unique_ptr<engine::PrefStore> prefs;
    std::unique_ptr<app::Desktop> desktop;
    game::ControlsScript* screen = nullptr;
    std::string error;

    explicit Session(const fs::path& dataDir) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        prefs = engine::PrefStore::open(dataDir);
        world.services.prefs = prefs.get();
        auto opened = app_test::openOffscreenDesktop(world);
        if (!opened) {
            error = opened.error();
            return;
        }
        desktop = std::move(*opened);
        auto* root = world.createObject("Settings");
        auto* panel = world.createObject("ControlsPanel", root);
        screen = root->addComponent<game::ControlsScript>();
        screen->ControlsPanel = panel->ref();
        frame();
    }
    ~Session() {
        desktop.reset();
        if (prefs) prefs->flush();
    }
    ControlBindings& bindings() { return ControlBindings::of(world); }
    void frame() {
        SDL_JoystickUpdate();
        ASSERT_TRUE(desktop->pumpEvents());
        world.frame(1.f / 60);
    }
    void key(Uint32 type, SDL_Scancode code, SDL_Keycode printed) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = printed;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        frame();
    }
    /// Presses a slot on the screen, as a click would.
    void slot(Action a, int slot) {
        screen->SlotClicked(int(a) * game::kSlots + slot);
        frame();
    }
};

}  // namespace

// Nitro moved to the key in QWERTY's Q place, which an AZERTY board prints "A". After a restart
// on the same data folder that key (and no longer N) works the nitro, and the screen names it "A".
TEST(Controls, ARebindingOutlivesARestartAndFollowsTheKeysPosition) {
    const auto dir = tempDir("restart");
    {
        Session s(dir);
        if (!s.desktop) GTEST_SKIP() << "no offscreen window here: " << s.error;
        s.slot(Action::Nitro, 0);
        ASSERT_TRUE(s.bindings().capturing());
        s.key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a);
        EXPECT_FALSE(s.world.input().getKey(engine::Key::A)) << "the key the screen took is not the game's";
        s.key(SDL_KEYUP, SDL_SCANCODE_Q, SDLK_a);
        EXPECT_FALSE(s.bindings().capturing());
        const auto& nitro = s.bindings().bindings(Action::Nitro)[0];
        EXPECT_EQ(nitro.index, int(SDL_SCANCODE_Q));
        EXPECT_EQ(s.bindings().name(nitro), "A") << "the name the layout prints";
    }
    Session s(dir);
    ASSERT_TRUE(s.desktop) << s.error;
    struct Case {
        SDL_Scancode code;
        SDL_Keycode azerty;
        bool nitro;
    } cases[] = {
        {SDL_SCANCODE_Q, SDLK_a, true}, {SDL_SCANCODE_N, SDLK_n, false}, {SDL_SCANCODE_A, SDLK_q, false}};
    for (const auto& c : cases) {
        s.key(SDL_KEYDOWN, c.code, c.azerty);
        EXPECT_EQ(s.world.input().getKey(engine::Key::N), c.nitro) << SDL_GetScancodeName(c.code);
        s.key(SDL_KEYUP, c.code, c.azerty);
        EXPECT_FALSE(s.world.input().getKey(engine::Key::N));
    }
    EXPECT_TRUE(s.world.input().getKey(engine::Key::A) == false);
    EXPECT_EQ(s.bindings().name(s.bindings().bindings(Action::Nitro)[0]), "A");
    // The other actions kept theirs: AZERTY's Z (QWERTY's W place) still drives.
    s.key(SDL_KEYDOWN, SDL_SCANCODE_W, SDLK_z);
    EXPECT_TRUE(s.world.input().getKey(engine::Key::W));
    s.key(SDL_KEYUP, SDL_SCANCODE_W, SDLK_z);
    s.desktop.reset();
    fs::remove_all(dir);
}

// A wheel with pedals that SDL does not know as a game controller: axis 0 the wheel (resting in
// the middle), axes 1 and 2 the throttle and brake pedals (resting at the low end), button 0 on
// the rim. Nothing it does counts until its inputs are assigned on the Controls screen.
TEST(Controls, AnUnmappedWheelSteersAndDrivesOnceItsAxesAreAssigned) {
    const auto dir = tempDir("wheel");
    Session s(dir);
    if (!s.desktop) GTEST_SKIP() << "no offscreen window here: " << s.error;
    s.desktop->startPads(dir.string());
    s.frame();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, 3, 2, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    if (SDL_IsGameController(index)) GTEST_SKIP() << "this SDL maps a virtual wheel as a game controller";
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_TRUE(joy) << SDL_GetError();
    auto set = [&](int axis, Sint16 v) {
        SDL_JoystickSetVirtualAxis(joy, axis, v);
        s.frame();
    };
    set(1, -32768);  // the pedals rest at the low end before the game sees the wheel
    set(2, -32768);
    s.frame();
    ASSERT_TRUE(s.desktop->anyPad()) << "the wheel was not opened";
    auto& in = s.world.input();

    set(0, 20000);
    set(1, 32767);
    EXPECT_EQ(in.axis(engine::Axis::Steer), 0.f) << "an unassigned wheel steers nothing";
    EXPECT_EQ(in.axis(engine::Axis::Throttle), 0.f);
    set(0, 0);
    set(1, -32768);

    // Assign: turn right, turn left, press each pedal, press the rim button for the horn.
    struct Assign {
        Action action;
        int axis;  // -1: the button
        Sint16 to;
        const char* shown;
    } assigns[] = {{Action::SteerRight, 0, 30000, "Axis 1 +"},
                   {Action::SteerLeft, 0, -30000, "Axis 1 -"},
                   {Action::Throttle, 1, 32767, "Axis 2"},
                   {Action::BrakeReverse, 2, 32767, "Axis 3"},
                   {Action::Horn, -1, 1, "Button 1"}};
    for (const auto& a : assigns) {
        s.slot(a.action, game::kKeySlots);
        if (a.axis >= 0) {
            set(a.axis, a.to);
            set(a.axis, a.axis == 0 ? 0 : -32768);
        } else {
            SDL_JoystickSetVirtualButton(joy, 0, 1);
            s.frame();
            SDL_JoystickSetVirtualButton(joy, 0, 0);
            s.frame();
        }
        EXPECT_FALSE(s.bindings().capturing()) << a.shown;
        EXPECT_EQ(s.bindings().name(s.bindings().bindings(a.action)[game::kKeySlots]), a.shown);
    }

    struct Case {
        int axis;
        Sint16 raw;
        engine::Axis seen;
        float want;
    } cases[] = {
        {0, 16000, engine::Axis::Steer, 0.398f}, {0, -32768, engine::Axis::Steer, -1.f},
        {0, 2000, engine::Axis::Steer, 0.f},     // inside the dead zone
        {1, 0, engine::Axis::Throttle, 0.474f},  // half way down
        {1, 32767, engine::Axis::Throttle, 1.f}, {1, -32768, engine::Axis::Throttle, 0.f},
        {2, 32767, engine::Axis::Brake, 1.f},    {2, -32768, engine::Axis::Brake, 0.f},
    };
    for (const auto& c : cases) {
        set(c.axis, c.raw);
        EXPECT_NEAR(in.axis(c.seen), c.want, 0.01f) << "axis " << c.axis << " at " << c.raw;
    }
    SDL_JoystickSetVirtualButton(joy, 0, 1);
    s.frame();
    EXPECT_TRUE(in.getKey(engine::Key::H)) << "the rim button sounds the horn";
    SDL_JoystickSetVirtualButton(joy, 0, 0);
    s.frame();
    EXPECT_FALSE(in.getKey(engine::Key::H));

    // Pulled out mid-turn with the pedal down: nothing stays held.
    set(0, 30000);
    set(1, 32767);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    s.frame();
    s.frame();
    EXPECT_EQ(in.axis(engine::Axis::Steer), 0.f);
    EXPECT_EQ(in.axis(engine::Axis::Throttle), 0.f);

    // The next run reads the assignments back.
    s.desktop.reset();
    s.prefs->flush();
    Session again(dir);
    ASSERT_TRUE(again.desktop) << again.error;
    EXPECT_EQ(again.bindings().name(again.bindings().bindings(Action::Throttle)[game::kKeySlots]), "Axis 2");
    fs::remove_all(dir);
}

namespace {
struct Motor {
    std::vector<std::pair<Uint16, Uint16>> played;
};
int motorRumble(void* user, Uint16 low, Uint16 high) {
    static_cast<Motor*>(user)->played.push_back({low, high});
    return 0;
}
}  // namespace

// A rumble the game asks for reaches the pad's motors through SDL's own call, and the "Rumble"
// setting turned off stops it before it gets there.
TEST(Controls, ARumbleReachesThePadsMotorsUnlessTurnedOff) {
    const auto dir = tempDir("rumble");
    Session s(dir);
    if (!s.desktop) GTEST_SKIP() << "no offscreen window here: " << s.error;
    s.desktop->startPads(dir.string());
    Motor motor;
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.userdata = &motor;
    desc.Rumble = motorRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    std::vector<bool> seen;
    s.desktop->rumbleOut = [&](int, float, float, int, bool played) { seen.push_back(played); };
    s.frame();
    ASSERT_TRUE(s.desktop->anyPad());

    s.bindings().rumble(s.world, 1.f, 0.5f, 200);
    ASSERT_EQ(motor.played.size(), 1u);
    EXPECT_EQ(motor.played[0].first, 65535);
    EXPECT_EQ(motor.played[0].second, 32768);
    EXPECT_EQ(seen, std::vector<bool>{true});

    game::writePref(s.world, game::keys::Rumble, 0);
    s.bindings().rumble(s.world, 1.f, 1.f, 200);
    EXPECT_EQ(motor.played.size(), 1u) << "turned off: no rumble";
    SDL_JoystickDetachVirtual(index);
    s.frame();
    s.desktop.reset();
    fs::remove_all(dir);
}

// A device SDL has no mapping for becomes a game controller with the player's own mapping: one
// from gamecontrollerdb.txt in the data folder, one from SDL_GAMECONTROLLERCONFIG, both at once.
TEST(Controls, MappingsFromTheDataFolderAndTheEnvironmentBothCount) {
    const auto dir = tempDir("mappings");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    auto attach = [](Uint16 product, const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_WHEEL;
        desc.naxes = 3;
        desc.nbuttons = 2;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    };
    // The devices' identities, to write mappings for: the same description gives the same GUID.
    int fromFile = attach(1, "Wheel from the file"), fromEnv = attach(2, "Wheel from the environment");
    ASSERT_GE(fromFile, 0) << SDL_GetError();
    ASSERT_GE(fromEnv, 0) << SDL_GetError();
    if (SDL_IsGameController(fromFile)) GTEST_SKIP() << "this SDL maps a virtual wheel as a game controller";
    auto mapping = [](int index, const char* name) {
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        return std::string(guid) + "," + name +
               ",leftx:a0,righttrigger:a1,lefttrigger:a2,a:b0,b:b1,platform:Linux,";
    };
    std::ofstream(dir / "gamecontrollerdb.txt") << "# the player's own\n"
                                                << mapping(fromFile, "Filed wheel") << "\n";
    // SDL reads the variable as its joystick layer starts, as it would at the game's start.
    ::setenv("SDL_GAMECONTROLLERCONFIG", mapping(fromEnv, "Env wheel").c_str(), 1);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    fromFile = attach(1, "Wheel from the file");
    fromEnv = attach(2, "Wheel from the environment");
    ASSERT_GE(fromEnv, 0) << SDL_GetError();
    std::vector<std::string> lines;
    const int sink = engine::Log::addSink([&](std::string_view l) { lines.emplace_back(l); });
    Session s(dir);
    if (!s.desktop) GTEST_SKIP() << "no offscreen window here: " << s.error;
    s.desktop->startPads(dir.string());
    s.frame();
    s.frame();
    engine::Log::removeSink(sink);
    ::unsetenv("SDL_GAMECONTROLLERCONFIG");
    auto saw = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(saw("[engine] gamecontrollerdb.txt: 1 pad mappings"));
    EXPECT_TRUE(saw("[engine] gamepad connected: Filed wheel"));
    EXPECT_TRUE(saw("[engine] gamepad connected: Env wheel"));
    EXPECT_FALSE(saw("[engine] joystick connected: Wheel from the environment (3 axes, 2 buttons)"))
        << "a device mapped from the start is opened as a pad only";
    SDL_JoystickDetachVirtual(fromEnv);
    SDL_JoystickDetachVirtual(fromFile);
    s.frame();
    fs::remove_all(dir);
}

// A mapped pad's button moved to another action: pressing it on the screen binds it, and from then
// on it sounds the horn as well as working the camera (both rows then show the conflict).
TEST(Controls, APadButtonPressedOnTheScreenIsBound) {
    const auto dir = tempDir("padbutton");
    Session s(dir);
    if (!s.desktop) GTEST_SKIP() << "no offscreen window here: " << s.error;
    s.desktop->startPads(dir.string());
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_TRUE(joy) << SDL_GetError();
    s.frame();
    auto button = [&](int b, bool down) {
        SDL_JoystickSetVirtualButton(joy, b, down);
        s.frame();
    };
    s.slot(Action::Horn, game::kKeySlots + 1);
    button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_FALSE(s.world.input().getKey(engine::Key::C)) << "the press the screen took is not the game's";
    button(SDL_CONTROLLER_BUTTON_Y, false);
    EXPECT_FALSE(s.bindings().capturing());
    EXPECT_EQ(s.bindings().name(s.bindings().bindings(Action::Horn)[game::kKeySlots + 1]), "Y");
    EXPECT_FALSE(s.bindings().conflicts(Action::Horn, game::kKeySlots + 1).empty());
    button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_TRUE(s.world.input().getKey(engine::Key::H));
    EXPECT_TRUE(s.world.input().getKey(engine::Key::C));
    button(SDL_CONTROLLER_BUTTON_Y, false);
    EXPECT_FALSE(s.world.input().getKey(engine::Key::H));
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    s.frame();
    s.desktop.reset();
    fs::remove_all(dir);
}
