// Stunt courses on the real stunt park: the free-mode objective, the jump's slow motion and
// camera, the finish with its input override and barriers, the fail zones, and bad scene data.
#include <cmath>

#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "game/missions/ObjectiveFreeMode.hpp"
#include "game/missions/StuntFailScript.hpp"
#include "game/missions/StuntFinalPosition.hpp"
#include "game/missions/StuntJumpScript.hpp"
#include "tests/game/level/level_test_support.hpp"

using game::GameplayScript;
using game::StuntFinalPosition;
using game::StuntJumpScript;
using testing_support::LevelWorld;

namespace {

// Plays the stunt park as loaded from its scene: the tests set the bus down on a ramp volume, the
// finish or a fail zone, step frames, and watch the camera, time scale, clock switch, HUD, sounds
// and logs. The fixture loads the level in mode 1, normally presses OK, and then keeps the current
// vehicle, which the placing helpers move. Triggers need frames after a placement before they
// answer, so tests step a few or wait in a bounded loop. Two class-wide flags, game started and
// course over, are not tied to one fixture, so some tests check or set them directly.
struct Park {
    LevelWorld l;
    engine::VehicleController* bus = nullptr;
    // The mode is stored before the load, and 0.2 s pass before OK is clicked. Passing false
    // leaves the objective dialog open, for tests of the start itself.
    explicit Park(bool pressOk = true) {
        l.prefs->setInt("SelectedMode", 1);
        l.load("CityStuntMode");
        l.run(0.2f);
        if (pressOk) l.click("ObjectiveFreeMode.OkButtonClicked");
        bus = l.world.findObjectOfType<engine::VehicleManager>()->currentVehicle();
    }
    /// Stands the bus at an object's position (plus `up` metres), facing along the course.
    void placeAt(const std::string& object, float up = 0.05f) {
        placeAt(l.object(object).transform().position(), up);
    }
    // Sets the bus down unrotated, facing +Z, and takes away the speed it had, so that each
    // placement starts from rest. A test that wants another heading or a speed must set it after
    // this call.
    void placeAt(engine::Vec3 p, float up = 0.05f) {
        bus->transform().setPosition(p + engine::Vec3(0, up, 0));
        bus->transform().setRotation(engine::Quat(1, 0, 0, 0));
        if (auto* rb = bus->getComponent<engine::Rigidbody>()) rb->setVelocity({0, 0, 0});
    }
    engine::FollowCamera& camera() { return l.component<engine::FollowCamera>("MainCamera"); }
    GameplayScript& controller() { return l.instance<GameplayScript>(); }
    StuntJumpScript& jump() { return *bus->getComponent<StuntJumpScript>(); }
    engine::BoxCollider& failZone() { return l.component<engine::BoxCollider>("stuntfailshow"); }
    /// Where a fail zone's look stands (the trigger boxes sit on the same spots).
    engine::Vec3 fail(const char* look) { return l.object(look).transform().position(); }
};

}  // namespace

TEST(FreeMode, OkShowsTheButtonsHidesTheGaugesAndLeavesTheClockSwitchAlone) {
    // Both values are tried because OK must neither switch the clock on nor off; a single value
    // could not show both.
    for (bool check : {false, true}) {
        SCOPED_TRACE(check);
        Park p(false);
        EXPECT_FALSE(p.l.visible("LeftButton")) << "no driving before OK";
        EXPECT_FALSE(GameplayScript::isGameStarted);
        p.controller().check = check;
        p.l.mark();
        p.l.click("ObjectiveFreeMode.OkButtonClicked");
        EXPECT_TRUE(p.l.visible("LeftButton"));
        EXPECT_TRUE(p.l.visible("RightButton"));
        EXPECT_FALSE(p.l.visible("SteeringWheel")) << "scheme 2 by default";
        EXPECT_FALSE(p.l.object("Meter").activeSelf());
        EXPECT_FALSE(p.l.object("timebar").activeSelf());
        EXPECT_EQ(p.controller().check, check);
        EXPECT_TRUE(GameplayScript::isGameStarted);
        EXPECT_FALSE(p.l.visible("ObjectiveDialog"));
        EXPECT_EQ(p.l.count("audio", {{"object", "buttonclick"}, {"action", "play"}}), 1);
        float shown = p.controller().currentTime;
        p.l.run(1);
        // Compares "the clock moved" with the switch itself: it must change when check is true and
        // stand still when it is false.
        EXPECT_EQ(p.controller().currentTime != shown, check)
            << "the clock runs only when the scene set check";
    }
}

TEST(FreeMode, MissingGaugesAreLoggedAndTheLevelStillStarts) {
    Park p(false);
    // Two ways for a gauge to be missing: this one exists but is switched off, the other is on but
    // cannot be found under its name. Both must give the same message.
    p.l.object("Meter").setActive(false);
    p.l.object("timebar").name = "clock";
    p.l.click("ObjectiveFreeMode.OkButtonClicked");
    EXPECT_TRUE(p.l.logged("[engine] free mode: no active scene object \"Meter\" to hide"));
    EXPECT_TRUE(p.l.logged("[engine] free mode: no active scene object \"timebar\" to hide"));
    EXPECT_TRUE(p.l.visible("LeftButton"));
    EXPECT_TRUE(GameplayScript::isGameStarted);
}

TEST(StuntJump, SlowMotionCameraAndZoomRunOnceWithTheirTimings) {
    Park p;
    auto& cam = p.camera();
    auto& j = p.jump();
    auto& volume = p.l.component<engine::BoxCollider>("Kicker1/StuntVolume");
    auto* reset = p.controller().resetbutton.get();
    ASSERT_TRUE(reset && reset->activeSelf());
    // The negative lift puts the bus's origin 1.4 m below the volume's position, so that its body
    // stands in the box.
    p.placeAt("Kicker1/StuntVolume", -1.4f);
    // Frame by frame until the volume has fired.
    int guard = 0;
    while (volume.enabled() && guard++ < 30) p.l.frames(1);
    // A volume switches its collider off when it fires, so this is the sign that the jump has
    // begun. The limit of 30 frames keeps a miss from looping forever.
    ASSERT_FALSE(volume.enabled()) << "the bus never reached the volume";
    EXPECT_FALSE(reset->activeSelf());
    // The jump's delays are counted on this clock, which slows with the time scale. The 2.2 s
    // watched below cover the 0.4 s delay, the 1.5 s of slow motion and a little of normal speed
    // after it.
    const double fired = p.l.world.time().time;
    // Scaled time since the volume fired, the time scale and the follow distance, every frame.
    float maxOut = 0;
    // -1 means not seen yet. The end is recorded only once a start has been, or the normal speed
    // before the jump would pass for the end of the slow motion.
    double slowFrom = -1, slowTo = -1;
    bool zoomedBack = false;
    while (p.l.world.time().time - fired < 2.2 && guard++ < 2000) {
        float before = cam.distance;
        p.l.frames(1);
        double since = p.l.world.time().time - fired;
        float ts = p.l.world.time().timeScale;
        if (ts == StuntJumpScript::kSlowMotion && slowFrom < 0) slowFrom = since;
        if (slowFrom >= 0 && ts == 1 && slowTo < 0) slowTo = since;
        EXPECT_TRUE(ts == 1 || ts == StuntJumpScript::kSlowMotion) << ts;
        EXPECT_GE(cam.distance, j.startingdistance);
        EXPECT_LE(cam.distance, j.enddistance);
        if (j.isdistance) maxOut = std::max(maxOut, cam.distance);
        if (j.isdistancefar && cam.distance < before) zoomedBack = true;
        // The jump's own camera lasts from 0.4 s to 1.9 s; the narrower window leaves out the
        // frames around each change.
        if (since > 0.45 && since < 1.8) {
            EXPECT_FALSE(cam.followVelocity);
            EXPECT_EQ(cam.target.get(), j.car1com.get()) << "the camera circles the pivot";
        }
    }
    EXPECT_NEAR(slowFrom, StuntJumpScript::kStartDelay, 0.03);
    EXPECT_NEAR(slowTo, StuntJumpScript::kStartDelay + StuntJumpScript::kSlowTime, 0.03);
    EXPECT_NEAR(maxOut, j.enddistance, 0.1) << "0.9 s of zooming at 10 m/s reaches enddistance";
    EXPECT_TRUE(zoomedBack);
    EXPECT_EQ(p.l.world.time().timeScale, 1);
    EXPECT_TRUE(cam.followVelocity);
    EXPECT_EQ(cam.target.get(), &p.bus->gameObject()) << "the usual camera after the jump";
    EXPECT_TRUE(reset->activeSelf());
    EXPECT_TRUE(j.iscommove) << "the pivot keeps turning";
    p.l.run(1);
    // Exact equality: the zoom back must stop on the starting distance, not just near it.
    EXPECT_EQ(cam.distance, j.startingdistance);
    // Through the same volume again: nothing starts.
    p.placeAt("Kicker1/StuntVolume", -1.4f);
    p.l.run(1);
    // No delayed call is waiting, so a second jump is not merely late.
    EXPECT_FALSE(j.IsInvoking());
    EXPECT_EQ(p.l.world.time().timeScale, 1);
}

TEST(StuntJump, PivotTurnsTwoHundredDegreesPerScaledSecond) {
    Park p;
    auto& j = p.jump();
    // Turned on by hand, without a jump, so that the time scale and the number of frames are the
    // test's own choice.
    j.iscommove = true;
    auto* pivot = j.car1com.get();
    ASSERT_TRUE(pivot);
    p.l.world.time().timeScale = 0.2f;
    engine::Vec3 f0 = pivot->transform().localRotation() * engine::Vec3(0, 0, 1);
    p.l.frames(30);  // 0.5 s real, 0.1 s scaled: 20 degrees
    engine::Vec3 f1 = pivot->transform().localRotation() * engine::Vec3(0, 0, 1);
    // The angle between the pivot's forward directions before and after. Rounding can take the dot
    // product just past 1, where acos gives no number, hence the clamp.
    float turned = glm::degrees(std::acos(std::clamp(glm::dot(f0, f1), -1.f, 1.f)));
    EXPECT_NEAR(turned, 20, 0.5);
    EXPECT_NEAR(f1.y, 0, 1e-4) << "only about the vertical axis";
}

TEST(StuntFinish, StopsTheClockHoldsTheBusSilencesTheFailZoneAndCompletesOnce) {
    Park p;
    auto& c = p.controller();
    // On beforehand, so that finding it off later shows the finish stopped the clock.
    c.check = true;
    // The flag belongs to the class, so it is cleared here to make sure the check below sees this
    // entry into the finish.
    StuntFinalPosition::isOver = false;
    auto& input = p.l.instance<game::VehicleStandardInput>();
    p.l.mark();
    p.placeAt("Finish/Trigger", -1.9f);
    p.l.frames(2);
    ASSERT_TRUE(StuntFinalPosition::isOver);
    // Read up to two frames after the entry itself; the checks at 2.4 s and 2.6 s leave 0.1 s on
    // either side of the 2.5 s delay for that.
    const double at = p.l.world.time().time;
    EXPECT_FALSE(c.check);
    EXPECT_FALSE(p.camera().target) << "the camera lets go";
    EXPECT_FALSE(p.l.visible("LeftButton"));
    EXPECT_TRUE(p.l.visible("StuntComplete"));
    EXPECT_FALSE(p.failZone().enabled());
    EXPECT_EQ(input.MySteerInput, -1);
    // Whatever the controls say, the bus gets full left steering and the handbrake; the pedal
    // still drives the throttle.
    input.SetSteerInput(1);
    // The steering asks for the opposite of what the finish imposes, so a bus that still obeyed
    // the controls would show +1 below.
    input.SetRaceInput(1);
    p.l.frames(3);
    EXPECT_EQ(p.bus->steerInput, -1);
    EXPECT_EQ(p.bus->handbrakeInput, 1);
    EXPECT_GT(p.bus->throttleInput, 0);
    // Into the finish again, and on to the completion screen 2.5 s after the first entry.
    p.placeAt("Finish/Trigger", -1.9f);
    while (p.l.world.time().time - at < 2.4) p.l.frames(1);
    EXPECT_FALSE(p.l.visible("GameCompleteDialog"));
    while (p.l.world.time().time - at < 2.6) p.l.frames(1);
    EXPECT_TRUE(p.l.visible("GameCompleteDialog"));
    EXPECT_FALSE(p.l.visible("StuntComplete")) << "the controller hides the caption with the dialog";
    // Long enough for a second completion to come from the second entry; the single sound shows
    // that none did.
    p.l.run(4);
    EXPECT_EQ(p.l.count("audio", {{"object", "LevelCompleteSound"}, {"action", "play"}}), 1);
    // A fail zone after the finish does nothing.
    p.l.mark();
    p.placeAt(p.fail("Water"));
    p.l.run(0.5f);
    EXPECT_FALSE(p.l.logged("coming here"));
    EXPECT_FALSE(p.l.visible("GameFailDialog"));
}

TEST(StuntFail, EachZoneFailsAtOnceAtHalfSpeedAndOnlyOnce) {
    for (const char* zone : {"Water", "FlameWall"}) {
        SCOPED_TRACE(zone);
        Park p;
        auto& c = p.controller();
        c.check = true;
        auto& stamp = p.l.component<engine::Image>("FailedImage");
        p.l.mark();
        p.placeAt(p.fail(zone), 0.3f);
        // Waits for the zone's log line, for at most 20 frames, since the trigger needs some
        // frames after the placement.
        int guard = 0;
        while (!p.l.logged("coming here") && guard++ < 20) p.l.frames(1);
        ASSERT_TRUE(p.l.logged("coming here"));
        EXPECT_TRUE(p.l.visible("GameFailDialog")) << "the fail screen shows at once";
        EXPECT_EQ(p.l.world.time().timeScale, game::StuntFailScript::kFailSpeed);
        EXPECT_FALSE(c.check);
        EXPECT_FALSE(p.camera().target);
        EXPECT_FALSE(p.l.visible("LeftButton"));
        EXPECT_TRUE(stamp.enabled()) << "the stamp shows over the fail screen";
        p.l.run(1.1f);  // 0.55 s scaled
        EXPECT_FALSE(stamp.enabled());
        // Out and back in: no second fail.
        p.placeAt(p.fail(zone) + engine::Vec3(30, 0, 0));
        // The bus stands 30 m to the side long enough to leave the zone, so that the next
        // placement is a real second entry.
        p.l.run(0.3f);
        p.placeAt(p.fail(zone), 0.3f);
        p.l.run(0.5f);
        // A second fail would write the line again, so the count shows that the re-entry was
        // ignored.
        int lines = 0;
        for (auto& s : p.l.logs) lines += s == "coming here";
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(p.l.count("audio", {{"object", "LevelFailsound"}, {"action", "play"}}), 1);
    }
}

TEST(StuntFail, AFailJustAfterAStuntVolumeKeepsTheCameraLetGoAndNoResetControl) {
    Park p;
    p.placeAt("Kicker1/StuntVolume", -1.4f);
    // Three frames are enough for the volume to fire but far less than the 0.4 s start delay, so
    // the fail comes while the jump's later steps are still ahead.
    p.l.frames(3);
    ASSERT_FALSE(p.l.component<engine::BoxCollider>("Kicker1/StuntVolume").enabled());
    p.placeAt(p.fail("Water"), 0.3f);
    // A finished jump normally gives the camera back to the bus and shows the reset control; after
    // a fail it must do neither. At half speed these 4 s are about 2 s scaled, just past the
    // jump's 1.9 s.
    p.l.run(4);  // past the jump's 0.4 s start and its 1.5 s of slow motion
    EXPECT_TRUE(p.l.visible("GameFailDialog"));
    EXPECT_FALSE(p.camera().target);
    EXPECT_FALSE(p.controller().resetbutton.get()->activeSelf()) << "no reset control over the result";
}

TEST(StuntFinish, ABarrierFallsUnderPhysicsOnceHit) {
    Park p;
    auto& barrier = p.l.object("Finish/Barrier2");
    auto& rb = *barrier.getComponent<engine::Rigidbody>();
    // Held still until it is hit; without this check the one after the run would prove nothing.
    ASSERT_TRUE(rb.isKinematic);
    // Drive into the row of barriers from the pad's side, fast enough to reach them.
    engine::Vec3 b = barrier.transform().position();
    engine::Vec3 back = -barrier.transform().forward();
    // Since back points against the barrier's forward, taking away nine times back puts the bus 9
    // m out on the forward side.
    p.placeAt(b - back * 9.f);
    p.bus->transform().setRotation(barrier.transform().rotation() *
                                   glm::angleAxis(glm::radians(180.f), engine::Vec3(0, 1, 0)));
    // Set last, because placing the bus clears its velocity. At 6 m/s the 9 m take 1.5 s, half of
    // the run that follows.
    p.bus->getComponent<engine::Rigidbody>()->setVelocity(back * 6.f);
    p.l.run(3);
    EXPECT_FALSE(rb.isKinematic) << "hit barriers fall";
    EXPECT_EQ(barrier.tag(), "Untagged") << "and react only once";
}

TEST(StuntBadInput, ACourseWithoutItsPiecesSaysSoAndPlaysOn) {
    Park p;
    // A stunt volume with no collider is named when the bus starts.
    auto* bare = p.l.world.createObject("BareVolume");
    bare->setTag("stunt");
    // The object was made after the level had started, so start is called again to have the
    // volumes looked through with this one among them.
    p.jump().start();
    EXPECT_TRUE(p.l.logged("[engine] stunt volume \"BareVolume\" has no box collider: it will never fire"));
    // No "stuntfailshow": the finish still completes the course.
    p.l.object("stuntfailshow").name = "somethingelse";
    // Renaming leaves the object in the scene but out of reach of a search by name.
    p.placeAt("Finish/Trigger", -1.9f);
    // Past the 2.5 s between the finish and the completion dialog.
    p.l.run(3);
    EXPECT_TRUE(p.l.logged("[engine] stunt finish: no scene object \"stuntfailshow\" to switch off"));
    EXPECT_TRUE(p.l.visible("GameCompleteDialog"));
}

TEST(StuntReset, AnUpsideDownBusGoesBackOnItsWheels) {
    Park p;
    // Lifted 2 m first, so that there is room to roll it over before it drops onto its roof.
    p.placeAt(p.bus->transform().position(), 2.f);
    p.bus->transform().setRotation(glm::angleAxis(glm::radians(180.f), engine::Vec3(0, 0, 1)));
    p.l.run(1);
    // It must really be lying on its roof by now, or being upright after the reset would say
    // nothing.
    ASSERT_LT(p.bus->transform().up().y, -0.9f);
    p.l.click("VehicleStandardInput.ResetCar");
    p.l.run(1);
    EXPECT_GT(p.bus->transform().up().y, 0.99f);
    EXPECT_NEAR(p.bus->speed(), 0, 0.2);
}

TEST(StuntFinish, ClassWideFlagIsClearedWhenTheNextLevelStarts) {
    // Left set as a finished course would leave it, before the level is loaded: starting the next
    // one has to clear it.
    StuntFinalPosition::isOver = true;
    Park p;
    EXPECT_FALSE(StuntFinalPosition::isOver);
    EXPECT_FALSE(p.l.instance<game::StuntFailScript>().failed());
}

TEST(StuntPark, TheFenceKeepsARoamingBusOnTheGrass) {
    Park p;
    // Full tilt at the west edge of the park.
    p.placeAt(engine::Vec3(-120, 0, 300));
    // A quarter turn that points the bus along -X, the way its velocity goes.
    p.bus->transform().setRotation(glm::angleAxis(glm::radians(-90.f), engine::Vec3(0, 1, 0)));
    p.bus->getComponent<engine::Rigidbody>()->setVelocity({-20, 0, 0});
    // At an unbroken 20 m/s the bus would cover 80 m and end near x = -200, so staying above -150
    // needs something to stop it.
    p.l.run(4);
    EXPECT_GT(p.bus->transform().position().x, -150);
    EXPECT_GT(p.bus->transform().position().y, -1) << "still on the ground, not fallen off the world";
}

TEST(FreeMode, TheNitroButtonStaysAsItWasThroughAPauseAndIsGoneOnTheResult) {
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "failed");
        Park p;
        ASSERT_TRUE(p.l.visible("NitroButton")) << "mode 1 starts with nitro";
        p.l.click("PauseMenuScript.PauseButtonClicked");
        EXPECT_TRUE(p.l.visible("NitroButton")) << "left as it was, under the pause dialog's cover";
        p.l.click("PauseMenuScript.ResumeButtonClicked");
        EXPECT_TRUE(p.l.visible("NitroButton"));
        // Both results are called directly on the controller, without driving there, since only
        // what they do to the button matters here.
        if (complete)
            p.controller().ShowGameComplete();
        else
            p.controller().ShowGameOver();
        EXPECT_FALSE(p.l.visible("NitroButton"));
    }
}

// The resume shows every HUD item, the reset control among them, also in the air.
TEST(StuntJump, AResumeInSlowMotionShowsTheResetControl) {
    Park p;
    auto& volume = p.l.component<engine::BoxCollider>("Kicker1/StuntVolume");
    auto* reset = p.controller().resetbutton.get();
    p.placeAt("Kicker1/StuntVolume", -1.4f);
    int guard = 0;
    while (volume.enabled() && guard++ < 30) p.l.frames(1);
    // The jump has hidden the control by now, so seeing it after the resume is the resume's doing.
    ASSERT_FALSE(reset->activeSelf());
    p.l.click("PauseMenuScript.PauseButtonClicked");
    p.l.click("PauseMenuScript.ResumeButtonClicked");
    EXPECT_TRUE(p.l.visible("RacePedal")) << "the driving buttons are back";
    EXPECT_TRUE(reset->activeSelf()) << "a HUD item like the others";
    p.l.run(9);  // 1.9 scaled seconds, most of them in slow motion
    EXPECT_TRUE(reset->activeSelf()) << "and still there after the jump";
}
