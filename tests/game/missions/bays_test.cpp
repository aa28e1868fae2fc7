// Passenger stops: the gauge, activation, the door, the passenger's walk and the final stop.
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/ParkingPositionScript.hpp"
#include "tests/game/level/level_test_support.hpp"

using game::FinalPositionScript;
using game::ParkingPositionScript;
using testing_support::LevelWorld;

namespace {

// The fixture of these tests: Level1 in mode 2 with the objective confirmed. The constructor sets
// the preferences before the load and clicks OK before it looks up the bus and the gauge, so a
// test starts with the level in play.
struct Stop {
    LevelWorld l;
    engine::GameObject* bus = nullptr;
    engine::GameObject* gauge = nullptr;
    Stop() {
        l.prefs->setInt("SelectedMode", 2);
        l.prefs->setInt("CurrentLevel", 1);
        l.load("Level1");
        l.run(0.5f);
        l.click("ObjectiveDialogScript.OkButtonClicked");
        bus = &l.world.findObjectOfType<engine::VehicleManager>()->currentVehicle()->gameObject();
        gauge = &l.object("ParkingGauge");
    }
    /// Puts the standing bus at a bay's centre (or 40 m behind it), as if driven there.
    void placeBus(const std::string& bay, float back = 0) {
        // The offset runs along the bay's own forward axis, so back = 40 leaves the bus facing the
        // bay from 40 m behind it, and 0 puts it on the centre. Only position and rotation are
        // set; the velocity is left alone.
        auto& b = l.object(bay).transform();
        bus->transform().setPosition(b.position() - b.forward() * back + engine::Vec3(0, 0.05f, 0));
        bus->transform().setRotation(b.rotation());
    }
    float fill() { return gauge->getComponent<engine::Image>()->fillAmount(); }
    // Looks the bay up anew on each call, so it is only for use while Stop1 exists; the door test
    // sees it destroyed.
    ParkingPositionScript& first() { return *l.object("Stop1").getComponent<ParkingPositionScript>(); }
};

}  // namespace

TEST(Bays, GaugeFillsInsideEmptiesOnExitAndStopsAtTimeScaleZero) {
    Stop s;
    s.placeBus("Stop1");
    s.l.run(0.5f);
    EXPECT_TRUE(s.gauge->activeSelf());
    // The gauge fills by about 1 per second, so 0.5 s gives 0.5.
    EXPECT_NEAR(s.fill(), 0.5f, 0.05f);
    s.l.world.time().timeScale = 0;
    float held = s.fill();
    s.l.run(1);
    // Compared exactly, since at time scale 0 nothing at all may be added.
    EXPECT_EQ(s.fill(), held);
    s.l.world.time().timeScale = 1;
    s.placeBus("Stop1", 40);
    s.l.run(0.1f);
    EXPECT_FALSE(s.gauge->activeSelf());
    EXPECT_EQ(s.fill(), 0);
    EXPECT_FALSE(s.first().isInParkingPosition);
    s.placeBus("Stop1");
    s.l.run(0.3f);
    // Had the earlier half been kept, 0.3 s more would read about 0.8.
    EXPECT_NEAR(s.fill(), 0.25f, 0.06f) << "re-entering starts again from 0";
}

TEST(Bays, FullGaugeActivatesOnceAndFreezesTheFirstFourBuses) {
    Stop s;
    s.placeBus("Stop1");
    auto& bay = s.first();
    while (s.fill() < 1) s.l.frames(1);
    // The loop stops on the first frame with a full gauge, so this check falls between filling and
    // activation.
    EXPECT_FALSE(bay.isReadyTostartParking) << "activation waits for the next frame";
    s.l.frames(1);
    EXPECT_TRUE(bay.isReadyTostartParking);
    EXPECT_EQ(s.fill(), 0);
    EXPECT_FALSE(s.gauge->activeSelf()) << "the hold is done: the gauge and its caption leave the screen";
    EXPECT_FALSE(s.l.visible("MainCamera"));
    EXPECT_TRUE(s.l.object("Stop1").find("ParkingCamera")->activeInHierarchy());
    EXPECT_TRUE(s.l.visible("Door1"));
    EXPECT_FALSE(s.l.object("Stop1").child(0)->activeSelf());
    EXPECT_FALSE(s.l.object("Stop1").find("arrow")->activeSelf());
    auto& t = s.l.object("Stop1").transform();
    auto* cars = s.l.world.findWithTag("Cars");
    // Only x and z are compared with the bay; the height is left out.
    for (int i = 0; i < 4; ++i) {
        auto* b = cars->child(i);
        EXPECT_NEAR(b->transform().position().x, t.position().x, 1e-3) << i;
        EXPECT_NEAR(b->transform().position().z, t.position().z, 1e-3) << i;
        // A rotation is the same as its negated quaternion, hence the absolute value. The dot of
        // two equal unit quaternions is 1: this bound only allows for rounding, while the next one
        // limits the difference to about 1.6 degrees.
        EXPECT_LT(std::abs(glm::dot(b->transform().rotation(), t.rotation())), 1 + 1e-4f);
        EXPECT_GT(std::abs(glm::dot(b->transform().rotation(), t.rotation())), 1 - 1e-4f) << i;
        EXPECT_TRUE(b->getComponent<engine::Rigidbody>()->isKinematic) << i;
    }
    // Twice the time a fill takes, with the bus still in the bay, so a second activation would
    // have room to start.
    s.l.run(2);
    EXPECT_EQ(s.fill(), 0) << "staying longer changes nothing";
}

TEST(Bays, DoorLetsOnePassengerWalkAndTheStopHandsOver) {
    Stop s;
    s.placeBus("Stop1");
    // One second to fill and a frame to activate, with some margin.
    s.l.run(1.2f);
    ASSERT_TRUE(s.first().isReadyTostartParking);
    auto* group = s.l.object("Stop1").find("Characters");
    auto* passenger = group->child(0);
    s.l.click("ParkingPositionScript.DoorOpenButtonClicked");
    EXPECT_FALSE(s.l.visible("Door1"));
    // The loop ends once the passenger is inactive, so the click gets a frame to take effect
    // first. The 20 s limit keeps a walk that never ends from hanging the test.
    s.l.frames(1);
    while (passenger->activeSelf() && s.l.world.time().time < 20) s.l.frames(1);
    EXPECT_FALSE(passenger->activeSelf()) << "switched off at the walk's end";
    EXPECT_EQ(ParkingPositionScript::PassengerCount, 1);
    // The passenger goes with the stop, so its pointer must not be used after these frames.
    s.l.frames(2);
    EXPECT_EQ(s.l.world.findIncludingInactive("Stop1"), nullptr) << "the finished stop is gone";
    EXPECT_TRUE(s.l.visible("MainCamera"));
    EXPECT_TRUE(s.l.visible("FinalStop"));
    // The count is static and outlives the destroyed stop; the final stop keeps its own.
    EXPECT_EQ(ParkingPositionScript::PassengerCount, 1);
    EXPECT_EQ(FinalPositionScript::PassengerCount, 0);
    auto* cars = s.l.world.findWithTag("Cars");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(cars->child(i)->getComponent<engine::Rigidbody>()->isKinematic) << i;
}

TEST(Bays, FinalStopOpensByItselfAndCompletesTheLevel) {
    Stop s;
    // Brings about by hand what the passenger's walk does in the test above: Stop1 gone and
    // FinalStop active.
    s.l.world.destroy(&s.l.object("Stop1"));
    s.l.object("FinalStop").setActive(true);
    s.l.frames(1);
    s.placeBus("FinalStop");
    auto& bay = *s.l.object("FinalStop").getComponent<FinalPositionScript>();
    while (!bay.isReadyTostartParking) s.l.frames(1);
    // find returns a pointer, so [0] is the Characters object itself, not its first child.
    EXPECT_FALSE(s.l.object("FinalStop").find("Characters")[0].activeSelf());
    // The two runs bracket the delay: still hidden at 1.4 s, shown by 1.6 s.
    s.l.run(1.4f);
    EXPECT_FALSE(s.l.object("FinalStop").find("Characters")[0].activeSelf());
    s.l.run(0.2f);
    EXPECT_TRUE(s.l.object("FinalStop").find("Characters")[0].activeSelf())
        << "door opens 1.5 s after activation";
    while (!s.l.visible("GameCompleteDialog") && s.l.world.time().time < 30) s.l.frames(1);
    EXPECT_TRUE(s.l.visible("GameCompleteDialog"));
    EXPECT_EQ(FinalPositionScript::PassengerCount, 1);
    EXPECT_EQ(s.l.prefs->getInt("UserCash"), 300);
    // Unlike Stop1, which gives the view back to MainCamera when it is done.
    EXPECT_TRUE(s.l.object("FinalStop").find("ParkingCamera")->activeInHierarchy())
        << "the parking camera stays";
}

TEST(Bays, OtherTagsAreIgnored) {
    Stop s;
    // The same placing and wait show the gauge in the first test; only the tag differs here.
    s.bus->setTag("Untagged");
    s.placeBus("Stop1");
    s.l.run(0.5f);
    EXPECT_FALSE(s.first().isInParkingPosition);
    EXPECT_FALSE(s.gauge->activeSelf());
}

TEST(Bays, TheDoorButtonLeavesThePauseDialogComesBackOnResumeAndIsGoneWhenTheClockRunsOut) {
    Stop s;
    s.placeBus("Stop1");
    s.l.run(1.2f);
    ASSERT_TRUE(s.l.visible("Door1"));
    s.l.click("PauseMenuScript.PauseButtonClicked");
    EXPECT_FALSE(s.l.visible("Door1")) << "not over the pause dialog";
    s.l.click("PauseMenuScript.ResumeButtonClicked");
    EXPECT_TRUE(s.l.visible("Door1"));
    // The clock counts down, so 0.2 s is enough to use up the 0.05 s left.
    s.l.instance<game::GameplayScript>().currentTime = 0.05f;
    s.l.run(0.2f);
    ASSERT_TRUE(s.l.visible("GameFailDialog"));
    EXPECT_FALSE(s.l.visible("Door1")) << "not beside the fail dialog";
}
