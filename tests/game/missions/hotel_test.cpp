// The hotel valet mission on Level7: the drop-off bay, the key handover, playing as the valet and
// the final bay.
#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/ExitCarScript.hpp"
#include "game/missions/ParkingboyScript.hpp"
#include "tests/game/missions/mission_test_support.hpp"

using testing_support::MissionLevel;

namespace {

// Plays the valet mission in stages, with helpers that each carry it one step further. park fills
// the drop-off gauge, meetTheValet calls park and goes on until the key handover has started, and
// valetGetsIn waits out that cutscene and seats the valet in the bus. Tests call them in this
// order, because each relies on the dialogs, colliders and characters the stage before has
// switched on. The bus number is 10 unless a test picks another.
struct Hotel : MissionLevel {
    explicit Hotel(int selected = 10) : MissionLevel(7, selected) {}
    engine::Image& gauge(const char* holder) {
        // The image sits on a child named Fill. Its enabled flag is separate from the holder's
        // active state, and the tests check one or the other depending on the bay.
        return *l.object(holder).find("Fill")->getComponent<engine::Image>();
    }
    void park() {
        placeBusBehind(l.object("DropOff"), 0);
        // 120 frames are about 2 s, twice what the gauge needs. Running out raises no failure
        // here, so a test that depends on the dialog checks for it itself.
        int guard = 0;
        while (!l.visible("HotelDialog") && guard++ < 120) l.frames(1);
    }
    void meetTheValet() {
        park();
        // This click has to come before the walker is moved, because it switches on the collider
        // at the valet's spot.
        l.click("HotelParkingScript.OKhotelparkingobjectivedialougeclicked");
        l.click("ExitCarScript.ExitCarClicked");
        l.object("Walker").transform().setPosition(l.object("ValetSpot").transform().position());
        // The valet's dialog opens through a trigger, which needs a few frames to notice the
        // walker; only then is there a button to click.
        l.frames(3);
        l.click("ParkingboyScript.parkingboyokbuttonclicked");
    }
    /// After the handover: the valet walks up to the bus and gets in.
    void valetGetsIn() {
        // Just past the 3 s cutscene, when the playable valet is on the scene.
        l.run(3.1f);
        // Standing at the bus's playerPos is what brings up the enter button pressed below.
        l.object("PlayableValet").transform().setPosition(bus->find("playerPos")->transform().position());
        l.frames(3);
        l.click("PlayerSitInCar.EnterButtonClicked");
    }
    engine::FollowCamera& camera() { return *l.world.findObjectOfType<engine::FollowCamera>(true); }
};

}  // namespace

TEST(Hotel, LeavingTheDropOffBayEarlyResetsItsGauge) {
    Hotel h;
    h.placeBusBehind(h.l.object("DropOff"), 0);
    h.l.run(0.5f);
    EXPECT_TRUE(h.gauge("HotelGauge").enabled());
    EXPECT_NEAR(h.gauge("HotelGauge").fillAmount(), 0.5f, 0.05f);
    h.placeBusBehind(h.l.object("DropOff"), 40);
    h.l.frames(3);
    EXPECT_EQ(h.gauge("HotelGauge").fillAmount(), 0);
    EXPECT_FALSE(h.gauge("HotelGauge").enabled());
    // The guide still shows and the valet's does not, so a half-filled gauge has not moved the
    // mission on.
    EXPECT_TRUE(h.l.object("DropOff").find("Guide")->activeSelf());
    EXPECT_FALSE(h.l.visible("ValetGuide"));
    EXPECT_FALSE(h.l.visible("HotelDialog"));
}

TEST(Hotel, AFullGaugeFreezesTheDrivenBusAndAsksForTheValet) {
    // A number other than the default shows that the frozen bus is the selected one.
    Hotel h(14);
    h.park();
    EXPECT_TRUE(h.l.visible("HotelDialog"));
    EXPECT_TRUE(h.kinematic(h.bus));
    // The fixture took its bus from the vehicle manager; comparing it with the 14th child under
    // Cars proves that the preference chose it.
    EXPECT_EQ(h.bus, h.busNumber(14));
    EXPECT_TRUE(h.l.visible("ExitButton"));
    EXPECT_TRUE(h.l.visible("ValetGuide"));
    EXPECT_FALSE(h.l.object("DropOff").find("Guide")->activeSelf());
    EXPECT_FALSE(h.l.object("HotelGauge").activeSelf());
    EXPECT_FALSE(h.l.visible("RacePedal"));
    auto* meeting = h.l.object("ValetSpot").getComponent<engine::BoxCollider>();
    // With the collider off, a walker reaching the spot cannot start the handover while the dialog
    // is still open.
    EXPECT_FALSE(meeting->enabled()) << "the valet waits for the dialog's OK";
    h.l.click("HotelParkingScript.OKhotelparkingobjectivedialougeclicked");
    EXPECT_TRUE(meeting->enabled());
    EXPECT_TRUE(h.l.visible("Pointer"));
    EXPECT_FALSE(h.l.visible("HotelDialog"));
}

TEST(Hotel, TheKeyHandoverShowsTheBusinessmansKeyForOnePointTwoSecondsAndEndsAfterThree) {
    Hotel h;
    h.l.mark();
    h.meetTheValet();
    EXPECT_TRUE(h.l.logged("parking boy is here"));
    auto key = [&](const char* who) {
        // Asks for the state in the hierarchy, so a key also counts as hidden when the person
        // holding it is switched off.
        return h.l.object("Handover").find(std::string(who) + "/Key")->activeInHierarchy();
    };
    EXPECT_TRUE(h.l.visible("HandoverCamera"));
    EXPECT_FALSE(h.l.visible("MainCamera"));
    EXPECT_FALSE(h.l.visible("Walker"));
    EXPECT_FALSE(h.l.visible("ValetDialog"));
    EXPECT_FALSE(h.l.object("ValetSpot").getComponent<engine::BoxCollider>()->enabled());
    // The bus still stands in the drop-off bay, so that bay's trigger goes off along with the
    // meeting's and cannot start again.
    EXPECT_FALSE(h.l.object("DropOff").getComponent<engine::BoxCollider>()->enabled());
    // The runs add up to 1.15, 1.25, 2.9 and 3.0 s, which brackets both the key's change of hands
    // at 1.2 s and the end at 3 s.
    h.l.run(1.15f);
    EXPECT_TRUE(key("Businessman"));
    EXPECT_FALSE(key("ValetBoy"));
    h.l.run(0.1f);
    EXPECT_FALSE(key("Businessman"));
    EXPECT_TRUE(key("ValetBoy"));
    h.l.run(1.65f);
    EXPECT_TRUE(h.l.visible("HandoverCamera")) << "3 s in all";
    h.l.run(0.1f);
    EXPECT_FALSE(h.l.visible("HandoverCamera"));
    EXPECT_TRUE(h.l.visible("MainCamera"));
    EXPECT_FALSE(h.l.visible("Handover"));
    EXPECT_TRUE(h.l.visible("PlayableValet"));
    EXPECT_EQ(h.camera().target.get(), h.l.object("PlayableValet").find("com"));
    EXPECT_TRUE(h.l.object("FinalBay").find("parking path")->activeSelf());
}

TEST(Hotel, AfterTheHandoverTheExitButtonBringsOutTheValet) {
    Hotel h;
    h.meetTheValet();
    h.valetGetsIn();
    EXPECT_FALSE(h.l.visible("PlayableValet"));
    EXPECT_FALSE(h.kinematic(h.bus));
    // The same button brought out the first driver in meetTheValet; after the handover it has to
    // pick the valet.
    h.l.click("ExitCarScript.ExitCarClicked");
    EXPECT_TRUE(h.l.visible("PlayableValet"));
    EXPECT_FALSE(h.l.visible("Walker")) << "not the first driver";
    EXPECT_EQ(h.camera().target.get(), h.l.object("PlayableValet").find("com"));
    EXPECT_LT(glm::length(h.l.object("PlayableValet").transform().position() -
                          h.bus->find("playerPos")->transform().position()),
              1e-3f);
}

TEST(Hotel, TheFinalBayCompletesOnceSixSecondsAfterTheGaugeFillsWhileTheCameraCircles) {
    Hotel h(6);
    h.meetTheValet();
    h.valetGetsIn();
    h.placeBusBehind(h.l.object("FinalBay"), 0);
    auto& g = h.gauge("FinalGauge");
    int guard = 0;
    while (g.fillAmount() < 1 && guard++ < 120) h.l.frames(1);
    ASSERT_EQ(g.fillAmount(), 1);
    EXPECT_TRUE(h.kinematic(h.bus));
    // Only the image goes off here and its fill stays at 1, while the drop-off bay switches the
    // whole gauge object off.
    EXPECT_FALSE(g.enabled());
    EXPECT_FALSE(h.camera().followVelocity);
    EXPECT_FALSE(h.l.object("FinalBay").find("parking path")->activeSelf());
    auto* pivot = h.bus->find("com");
    float yaw = pivot->transform().eulerAngles().y;
    h.l.frames(10);
    // Adding 360 before the remainder keeps the turn positive across the wrap: from 358 to 3
    // degrees gives 3 - 358 + 360 = 5.
    float turned = std::fmod(pivot->transform().eulerAngles().y - yaw + 360.f, 360.f);
    EXPECT_NEAR(turned, 5, 0.05f) << "0.5 degrees a frame";
    h.l.mark();
    auto& complete = *h.l.instance<game::GameplayScript>().GameCompleteDialog;
    // Ten frames, about 0.17 s, have passed since the gauge filled. This run ends at about 5.87 s
    // and the next at about 6.07 s, on either side of the 6 s delay.
    h.l.run(5.7f);
    EXPECT_FALSE(complete.activeSelf());
    h.l.run(0.2f);
    EXPECT_TRUE(complete.activeSelf());
    // Longer than the delay itself, so a second completion started by the bus still in the bay
    // would be heard.
    h.l.run(7);
    EXPECT_EQ(h.l.count("audio", {{"object", "LevelCompleteSound"}, {"action", "play"}}), 1)
        << "completes exactly once";
    float again = pivot->transform().eulerAngles().y;
    h.l.frames(2);
    EXPECT_NE(pivot->transform().eulerAngles().y, again) << "the camera keeps circling";
}

TEST(Hotel, TheHudHintFollowsTheMissionAndTheCutsceneShowsNoHintNorJoystick) {
    Hotel h;
    auto hint = [&] { return h.l.text("completeText"); };
    EXPECT_EQ(hint(), "Drive your guest to the hotel door");
    h.park();
    EXPECT_EQ(hint(), "Get out and walk to the valet");
    h.meetTheValet();
    EXPECT_FALSE(h.l.visible("completeText")) << "the handover plays without the driving hint";
    EXPECT_FALSE(h.l.visible("WalkJoystick")) << "nobody walks in the cutscene";
    // 2.9 s is still inside the cutscene; the 0.2 s that follow step past its end.
    h.l.run(2.9f);
    EXPECT_FALSE(h.l.visible("completeText"));
    h.l.run(0.2f);
    EXPECT_TRUE(h.l.visible("completeText"));
    EXPECT_TRUE(h.l.visible("WalkJoystick")) << "the valet walks";
    EXPECT_EQ(hint(), "Walk the valet to the bus and park it in the blue bay");
}

TEST(Hotel, MissionControlsLeaveThePauseDialogComeBackOnResumeAndNeverStandOverTheResult) {
    Hotel h;
    h.meetTheValet();
    h.valetGetsIn();
    // Both have to be showing first, or finding them hidden during the pause would prove nothing.
    ASSERT_TRUE(h.l.visible("ExitButton"));
    ASSERT_TRUE(h.l.visible("PauseButton"));
    h.l.click("PauseMenuScript.PauseButtonClicked");
    EXPECT_TRUE(h.l.visible("PauseDialog"));
    for (const char* c : {"ExitButton", "EnterButton", "WalkJoystick", "FinalGauge"})
        EXPECT_FALSE(h.l.visible(c)) << c << " over the pause dialog";
    h.l.click("PauseMenuScript.ResumeButtonClicked");
    EXPECT_TRUE(h.l.visible("ExitButton")) << "on again, as before the pause";
    EXPECT_TRUE(h.l.visible("RacePedal"));
    EXPECT_FALSE(h.l.visible("WalkJoystick")) << "off before the pause, off after it";
    EXPECT_FALSE(h.l.visible("EnterButton"));

    // The valet parks: the result dialog opens with no mission control left on the screen, and
    // none comes back while the player reads it (the walker still stands by the bus).
    h.placeBusBehind(h.l.object("FinalBay"), 0);
    auto& complete = *h.l.instance<game::GameplayScript>().GameCompleteDialog;
    // 600 frames are about 10 s, enough for 1 s of filling and the 6 s wait.
    int guard = 0;
    while (!complete.activeSelf() && guard++ < 60 * 10) h.l.frames(1);
    ASSERT_TRUE(complete.activeSelf());
    h.l.run(1);
    for (const char* c : {"ExitButton", "EnterButton", "WalkJoystick", "ValetDialog", "FinalGauge"})
        EXPECT_FALSE(h.l.visible(c)) << c << " beside the complete dialog";
}

TEST(Hotel, TimeRunningOutDuringTheHandoverLeavesTheFailScreenWithoutHintOrJoystick) {
    Hotel h;
    h.meetTheValet();
    // The fail comes 1 s into the cutscene and the next run goes on to 3.5 s, past the moment when
    // the handover would normally bring back the hint and the joystick.
    h.l.run(1);
    h.l.instance<game::GameplayScript>().ShowGameOver();
    h.l.run(2.5f);
    ASSERT_TRUE(h.l.visible("GameFailDialog"));
    EXPECT_FALSE(h.l.visible("completeText"));
    EXPECT_FALSE(h.l.visible("WalkJoystick"));
}

TEST(Hotel, AFailOnFootHidesTheExitAndEnterButtons) {
    Hotel h;
    // The fail hits with the hotel dialog still open and the exit button not yet pressed.
    h.park();
    ASSERT_TRUE(h.l.visible("ExitButton"));
    h.l.instance<game::GameplayScript>().ShowGameOver();
    h.l.frames(3);
    EXPECT_TRUE(h.l.visible("GameFailDialog"));
    for (const char* c : {"ExitButton", "EnterButton", "HotelDialog"}) EXPECT_FALSE(h.l.visible(c)) << c;
}
