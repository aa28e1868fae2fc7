// The driver on foot: leaving and entering the bus for every garage bus, the fine spot and the
// dance ending, on Level6.
#include "app/desktop.hpp"
#include "engine/core/input.hpp"
#include "engine/navigation/virtual_joystick.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/render/render_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/PlayerSitInCar.hpp"
#include "tests/game/missions/mission_test_support.hpp"

using game::ExitCarScript;
using testing_support::MissionLevel;

namespace {

// Takes the driver of Level6 out of the bus, about on foot and back in, and checks what the player
// then sees. Each test builds its own fixture with a bus number, acts by direct calls, button
// clicks or queued keys and pointer events, steps frames, and reads visibility, positions,
// kinematic state, preferences and logs. Triggers and queued input are given frames before
// anything is checked, while some results of leaving the bus are read at once. The fine and dance
// tests share one route to the fine spot, which ends with the walker standing on it.
struct OnFoot : MissionLevel {
    explicit OnFoot(int selected) : MissionLevel(6, selected) {}
    ExitCarScript& exit() { return l.instance<ExitCarScript>(); }
    engine::GameObject& walker() { return l.object("Walker"); }
    engine::FollowCamera& camera() { return *l.world.findObjectOfType<engine::FollowCamera>(true); }
    // Both texts must stand in the same log line, so a warning from another object, or the two
    // halves spread over two lines, does not count.
    bool named(const std::string& what) {
        for (auto& line : l.logs)
            if (line.find("ExitCarScript on \"Missions/OnFoot\"") != std::string::npos &&
                line.find(what) != std::string::npos)
                return true;
        return false;
    }
    /// Stands the walker on the fine spot (or beside it).
    void walkerOnFineSpot(float aside = 0) {
        auto& spot = l.object("FineSpot").transform();
        // The offset runs along the spot's own right axis: 0 stands on it and 6 stands clear of
        // it. The walker is moved in one jump, so the frames that follow give the spot time to
        // notice it.
        walker().transform().setPosition(spot.position() + spot.right() * aside);
        l.frames(3);
    }
    // Goes the player's way: the bus stands 12 behind the stop, 0.2 s pass so that the stop can be
    // answered, the click gets the driver out, and the walker is set on the spot. The fine dialog
    // is left unanswered for the caller.
    void getToTheFine() {
        placeBusBehind(l.object("StopCar"), 12);
        l.run(0.2f);
        l.click("TrafficStop.StopCarClicked");
        walkerOnFineSpot();
    }
};

}  // namespace

TEST(OnFoot, LeavingFreezesEveryBusAndPlacesTheWalkerBesideTheDrivenOneOnlyWhenItsNumberIsKnown) {
    struct Case {
        int selected;
        bool placed;
    };
    // The buses are numbered 1 to 16, so 1 and 16 are the ends of the range, and 0 and 17 are the
    // first numbers outside it on either side.
    for (Case c : {Case{1, true}, Case{5, true}, Case{16, true}, Case{0, false}, Case{17, false}}) {
        SCOPED_TRACE("SelectedBus " + std::to_string(c.selected));
        OnFoot f(c.selected);
        // A known place away from the start, so that "placed" and "left alone" can be told apart:
        // an unknown number must leave exactly these coordinates.
        f.walker().transform().setPosition({50, 0, 50});
        f.l.mark();
        f.exit().ExitCarClicked();
        EXPECT_TRUE(f.l.visible("Walker"));
        EXPECT_TRUE(f.l.visible("WalkJoystick"));
        EXPECT_FALSE(f.l.visible("ExitButton"));
        EXPECT_FALSE(f.l.visible("Speedometer"));
        EXPECT_FALSE(f.l.visible("RacePedal"));
        // Every bus is held, not just the driven one, and that also goes for the cases where the
        // number fits no bus.
        for (int n = 1; n <= 16; ++n) EXPECT_TRUE(f.kinematic(f.busNumber(n))) << "bus " << n;
        EXPECT_EQ(f.camera().target.get(), f.l.object("Walker").find("com"));
        EXPECT_FALSE(f.camera().followVelocity);
        // No frame has been stepped since the click, so the walker must have been placed within
        // the call itself.
        engine::Vec3 at = f.walker().transform().position();
        if (c.placed) {
            engine::Vec3 mark = f.busNumber(c.selected)->find("playerPos")->transform().position();
            EXPECT_LT(glm::length(at - mark), 1e-3f);
        } else {
            EXPECT_EQ(at, engine::Vec3(50, 0, 50)) << "the walker stays where it was";
            EXPECT_TRUE(f.named("SelectedBus " + std::to_string(c.selected)));
        }
    }
}

TEST(OnFoot, EnteringRestoresTheDrivingButtonsHidesTheWalkerAndFreesEveryBus) {
    // Bus 12 is a real one, while 0 fits none: the buttons and the freeing of the buses must work
    // for both, and only the camera differs.
    for (int selected : {12, 0}) {
        SCOPED_TRACE("SelectedBus " + std::to_string(selected));
        OnFoot f(selected);
        // Scheme 2 steers with the left and right buttons, which is why LeftButton is the one
        // looked for after getting in.
        f.l.prefs->setInt("Controls", 2);
        f.exit().ExitCarClicked();
        f.l.frames(3);
        // Taken after leaving, so it is the walker's camera target. With bus 0 there is nothing to
        // hand the camera to, and this same pointer must still be there after entering.
        engine::GameObject* before = f.camera().target.get();
        if (selected == 0)  // no bus is driven, so none stands by the walker: press it as the button would
            f.l.instance<game::PlayerSitInCar>().EnterButtonClicked();
        else
            f.l.click("PlayerSitInCar.EnterButtonClicked");
        EXPECT_TRUE(f.l.visible("LeftButton"));
        EXPECT_TRUE(f.l.visible("RacePedal"));
        EXPECT_TRUE(f.l.visible("Speedometer"));
        EXPECT_TRUE(f.l.visible("ExitButton"));
        EXPECT_FALSE(f.l.visible("Walker"));
        EXPECT_FALSE(f.l.visible("WalkJoystick"));
        EXPECT_FALSE(f.l.visible("EnterButton"));
        for (int n = 1; n <= 16; ++n) EXPECT_FALSE(f.kinematic(f.busNumber(n))) << "bus " << n;
        if (selected == 12) {
            EXPECT_EQ(f.camera().target.get(), f.busNumber(12)->find("com"));
            EXPECT_TRUE(f.camera().followVelocity);
        } else {
            EXPECT_EQ(f.camera().target.get(), before) << "an unknown bus number leaves the camera";
        }
    }
}

// E, the enter/exit key, presses the button on screen: out while "Exit bus" shows, back in while
// "Enter bus" does; paused, or with neither shown, it does nothing.
TEST(OnFoot, TheEnterExitKeyGetsOutAndBackInThroughTheButtonsOnScreen) {
    OnFoot f(2);
    // The tap is only queued here; the two frames let the world read it and act on it before the
    // caller looks.
    auto tapE = [&] {
        f.l.world.input().queueKeyTap(engine::Key::E);
        f.l.frames(2);
    };
    tapE();  // no exit button yet: still driving
    EXPECT_FALSE(f.l.visible("Walker"));
    f.l.object("ExitButton").setActive(true);  // as a parked hotel bay shows it
    // The exit button is already on, so during the next tap only the pause can be what keeps the
    // driver in.
    f.l.click("GameplayScript.pausebuttonclicked");
    tapE();
    EXPECT_FALSE(f.l.visible("Walker")) << "paused";
    f.l.click("PauseMenuScript.ResumeButtonClicked");
    tapE();
    EXPECT_TRUE(f.l.visible("Walker"));
    EXPECT_TRUE(f.kinematic(f.bus));
    EXPECT_TRUE(f.l.visible("EnterButton")) << "the walker stands by the bus";
    tapE();
    EXPECT_FALSE(f.l.visible("Walker"));
    EXPECT_TRUE(f.l.visible("Speedometer"));
    EXPECT_FALSE(f.kinematic(f.bus));
}

// Leaving puts the walker at the bus's own mark, so the button shows without any walking. The 30
// unit jump then takes him well out of reach, and three frames let the button follow.
TEST(OnFoot, StandingByTheBusShowsTheEnterButtonAndWalkingAwayHidesIt) {
    OnFoot f(3);
    f.exit().ExitCarClicked();
    f.l.frames(3);
    EXPECT_TRUE(f.l.visible("EnterButton"));
    f.walker().transform().translate({-30, 0, 0});
    f.l.frames(3);
    EXPECT_FALSE(f.l.visible("EnterButton"));
}

// On foot the arrow keys walk the driver; they must not also walk the keyboard's focus ring onto
// the HUD's buttons, where Enter would then press "Enter bus" instead of a dialog's default.
// Tab still moves the ring.
TEST(OnFoot, TheArrowsWalkAndLeaveTheFocusRingAlone) {
    OnFoot f(2);
    auto ui = app::installHeadlessUi(f.l.world);
    ASSERT_TRUE(ui) << ui.error();
    f.exit().ExitCarClicked();
    f.l.frames(2);
    const engine::Vec3 from = f.walker().transform().position();
    // Lists the names of the buttons that hold the keyboard focus, so an empty string means no
    // ring is shown, and a failure names the button that took it.
    auto focused = [&] {
        std::string names;
        for (auto* b : f.l.world.findObjectsOfType<engine::Button>())
            if (b->keyboardFocus) names += b->gameObject().name + " ";
        return names;
    };
    // Each arrow is held for 20 frames rather than tapped, so that the walker really moves, and
    // the ring is checked after each release to show which key disturbed it.
    for (engine::Key k : {engine::Key::Up, engine::Key::Left, engine::Key::Down, engine::Key::Right}) {
        f.l.world.input().queueKeyDown(k);
        f.l.frames(20);
        f.l.world.input().queueKeyUp(k);
        f.l.frames(1);
        EXPECT_EQ(focused(), "") << "after the arrow " << int(k);
    }
    EXPECT_GT(glm::length(f.walker().transform().position() - from), 0.5f) << "the arrows walked the driver";
    // This also gives the checks above their worth: the ring can appear in this setup, so its
    // absence after the arrows was not for want of a working UI.
    f.l.world.input().queueKeyTap(engine::Key::Tab);
    f.l.frames(2);
    EXPECT_NE(focused(), "") << "Tab shows the focus ring";
}

TEST(OnFoot, TheWalkingJoystickWalksTheDriver) {
    OnFoot f(2);
    f.exit().ExitCarClicked();
    auto& stick = *f.l.object("WalkJoystick").getComponent<engine::VirtualJoystick>();
    engine::Vec2 tl, size;
    stick.area(tl, size);
    engine::Vec2 c = tl + size * 0.5f;
    engine::Vec3 from = f.walker().transform().position();
    f.l.world.input().queuePointer({engine::PointerEvent::Phase::Down, 3, c});
    f.l.frames(1);
    // A drag of one whole radius from the centre is full deflection. The pointer is never lifted,
    // so the stick stays there for the whole second: 3.2 m/s for 1 s gives 3.2 m, with 0.4 m
    // allowed either way.
    f.l.world.input().queuePointer({engine::PointerEvent::Phase::Drag, 3, {c.x, c.y - stick.radius}});
    f.l.run(1);
    EXPECT_NEAR(glm::length(f.walker().transform().position() - from), 3.2f, 0.4f) << "full stick, 3.2 m/s";
}

TEST(OnFoot, TheWalkerPlaysTheWalkClipAtItsPaceWhileItMovesAndIdlesWhenItStands) {
    OnFoot f(4);
    auto& anim = *f.walker().find("Figure")->getComponent<engine::render::Animator>();
    f.exit().ExitCarClicked();
    f.l.frames(3);
    EXPECT_EQ(anim.pose(), engine::render::procedural::PersonPose::Idle) << "stepping out is no walk";
    auto& stick = *f.l.object("WalkJoystick").getComponent<engine::VirtualJoystick>();
    engine::Vec2 tl, size;
    stick.area(tl, size);
    engine::Vec2 c = tl + size * 0.5f;
    struct Case {
        float deflection;  // of the stick's radius
        bool walks;
    };
    // By the formula below, full stick expects 3.2 / 1.7 = 1.88 clip cycles a second and half
    // stick 1.6 / 1.7 = 0.94. A finger resting at the centre is pressed but not deflected, so it
    // must idle at speed 1.
    for (Case k : {Case{1, true}, Case{0.5f, true}, Case{0, false}}) {
        SCOPED_TRACE("stick at " + std::to_string(k.deflection));
        f.l.world.input().queuePointer({engine::PointerEvent::Phase::Down, 3, c});
        f.l.frames(1);
        f.l.world.input().queuePointer(
            {engine::PointerEvent::Phase::Drag, 3, {c.x, c.y - stick.radius * k.deflection}});
        f.l.run(0.5f);
        EXPECT_EQ(anim.pose(), k.walks ? engine::render::procedural::PersonPose::Walk
                                       : engine::render::procedural::PersonPose::Idle);
        // One 1.7 m stride per clip cycle at 3.2 m/s full stick; the idle clip plays at its own rate.
        EXPECT_NEAR(anim.speed, k.walks ? 3.2f * k.deflection / 1.7f : 1.f, 0.1f);
        // Lifting the pointer ends this case's press, so the next case starts from a fresh one
        // with the walker standing.
        f.l.world.input().queuePointer({engine::PointerEvent::Phase::Up, 3, c});
        f.l.frames(5);
        EXPECT_EQ(anim.pose(), engine::render::procedural::PersonPose::Idle) << "let go: it stands";
    }
}

TEST(Fine, TheDialogOpensOncePerEntryAndZeroesTheJoystick) {
    OnFoot f(5);
    f.l.mark();
    f.getToTheFine();
    EXPECT_TRUE(f.l.visible("FineDialog"));
    EXPECT_FALSE(f.l.visible("WalkJoystick"));
    // The fallback is 1, so a preference that was never written would fail here: the zero has to
    // have been stored.
    EXPECT_EQ(f.l.prefs->getFloat("JoyStickValX", 1), 0.0f);
    EXPECT_EQ(f.l.prefs->getFloat("JoyStickValY", 1), 0.0f);
    // Six to the side leaves the spot and the next call enters it again, all with the dialog still
    // open.
    f.walkerOnFineSpot(6);
    f.walkerOnFineSpot();
    int lines = 0;
    // A line counts only if it is exactly this text; the comparison adds 1 or 0.
    for (auto& line : f.l.logs) lines += line == "joystick false";
    EXPECT_EQ(lines, 1) << "entering again while the dialog shows changes nothing";
}

TEST(Fine, NoExitCarScriptInTheSceneIsReportedAndTheDialogStillOpens) {
    OnFoot f(5);
    f.placeBusBehind(f.l.object("StopCar"), 12);
    f.l.run(0.2f);
    // "OnFoot" is the object that carries ExitCarScript. It goes after the bus has reached the
    // stop but before the click, which is why getToTheFine cannot be used here.
    f.l.world.destroy(&f.l.object("OnFoot"));
    f.l.frames(1);
    f.l.mark();
    f.l.click("TrafficStop.StopCarClicked");
    // Getting out normally shows the walker. With the script gone the test switches him on itself,
    // so that he can enter the spot.
    f.walker().setActive(true);
    f.walkerOnFineSpot();
    EXPECT_TRUE(f.l.visible("FineDialog"));
    int named = 0;
    for (auto& line : f.l.logs) named += line.find("no ExitCarScript") != std::string::npos;
    EXPECT_EQ(named, 2) << "the stop and the fine spot each say so";
}

TEST(Fine, DanceYesCompletesEighteenSecondsAfterTheAnswerAndNoAfterTwo) {
    struct Case {
        const char* answer;
        float completeAfter;
        bool dances;
    };
    for (Case c : {Case{"ExitCarScript.DanceDialogYesButtonClicked", 18, true},
                   Case{"ExitCarScript.DanceDialogNoButtonClicked", 2, false}}) {
        SCOPED_TRACE(c.answer);
        OnFoot f(8);
        f.getToTheFine();
        f.l.click("ExitCarScript.OkButtonclicked");
        EXPECT_FALSE(f.l.visible("FineDialog"));
        EXPECT_FALSE(f.l.visible("FineGuide"));
        EXPECT_TRUE(f.l.visible("Passenger"));
        EXPECT_FALSE(f.l.object("GPSound").getComponent<engine::AudioSource>()->enabled())
            << "the music stops";
        // The dance question is due 1 s after OK: it must still be hidden at 0.95 s and shown at
        // 1.05 s.
        f.l.run(0.95f);
        EXPECT_FALSE(f.l.visible("DanceDialog"));
        f.l.run(0.1f);
        ASSERT_TRUE(f.l.visible("DanceDialog"));
        f.l.click(c.answer);
        EXPECT_FALSE(f.l.visible("DanceDialog"));
        auto* figure = f.l.object("Walker").find("Figure");
        // Just over a second after the answer the dancer must have taken the figure's place, or,
        // after a no, the figure must still be there.
        f.l.run(1.05f);
        EXPECT_EQ(f.l.visible("Dancer"), c.dances);
        EXPECT_EQ(figure->activeSelf(), !c.dances);
        if (c.dances) {
            auto& harry = f.l.object("Harry");
            EXPECT_TRUE(harry.activeInHierarchy()) << "Harry stays in the world";
            // With no parent, he cannot be hidden by switching off some other object above him.
            EXPECT_EQ(harry.parent(), nullptr);
            EXPECT_TRUE(f.l.object("DanceMusic").getComponent<engine::AudioSource>()->isPlaying());
            EXPECT_LT(
                glm::length(f.l.object("Dancer").transform().position() - figure->transform().position()),
                1e-3f);
        }
        auto& complete = *f.l.instance<game::GameplayScript>().GameCompleteDialog;
        // Takes off the 1.05 s already run and stops 0.1 s short. For yes that is 16.85 s more, so
        // the dialog is checked at 17.9 s and again at 18.1 s; for no it is 0.85 s, with checks at
        // 1.9 s and 2.1 s.
        f.l.run(c.completeAfter - 1.05f - 0.1f);
        EXPECT_FALSE(complete.activeSelf());
        f.l.run(0.2f);
        EXPECT_TRUE(complete.activeSelf());
    }
}
