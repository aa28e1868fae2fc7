// Stoppable traffic, car holders, checkpoints, barriers and the traffic colliders, on Level6.
#include "engine/navigation/path_follower.hpp"
#include "engine/physics/box_collider.hpp"
#include "game/missions/BreakBarriersScript.hpp"
#include "game/missions/TrafficSignal.hpp"
#include "game/missions/TrafficStop.hpp"
#include "game/missions/wheelrotation.hpp"
#include "tests/game/missions/mission_test_support.hpp"

using game::TrafficStop;
using testing_support::MissionLevel;

namespace {

// Plays the stoppable car, the car holders, a gate and a breakable barrier through simulated
// frames, then checks the state, the buttons and the log lines they leave. Most traffic tests
// build this fixture, which loads the level, keeps a reference to StopCar and places the bus 12
// units behind it to approach or 60 to leave. The follower, the wheels and the stop button are
// then read back, and comeUp comes before a click because the approach is what chooses the car.
// The collider timing and barrier tests build a LevelWorld directly.
struct Traffic : MissionLevel {
    engine::GameObject& car;
    Traffic() : MissionLevel(6, 7), car(l.object("StopCar")) {}
    // The lookup is dereferenced unchecked, so the object passed in must carry a PathFollower.
    engine::PathFollower& follower(engine::GameObject& c) { return *c.getComponent<engine::PathFollower>(); }
    // Compares the hub's rotation across three frames, so every call also moves the world on. The
    // absolute value is needed because q and -q are the same rotation. A dot product of 0.9999
    // corresponds to a turn of about 1.6 degrees, and anything smaller counts as standing still.
    bool wheelsSpin() {
        auto* hub = car.find("wheelFR");
        engine::Quat before = hub->transform().localRotation();
        l.frames(3);
        return glm::abs(glm::dot(before, hub->transform().localRotation())) < 0.9999f;
    }
    // The short run after the move gives the level frames in which to notice the bus at its new
    // place.
    void comeUp() {
        placeBusBehind(car, 12);
        l.run(0.2f);
    }
    void driveAway() {
        placeBusBehind(car, 60);
        l.run(0.2f);
    }
};

}  // namespace

TEST(TrafficStops, DrivingUpHaltsTheCarAndDrivingAwayReleasesIt) {
    Traffic t;
    EXPECT_TRUE(t.wheelsSpin());
    t.l.mark();
    t.comeUp();
    auto& f = t.follower(t.car);
    EXPECT_TRUE(f.isWaiting);
    EXPECT_FALSE(f.isMoving());
    EXPECT_TRUE(t.l.visible("StopCarButton"));
    // This pointer is shared by the whole class, and the button click acts on whichever car it
    // names.
    EXPECT_EQ(TrafficStop::TrafficCar.get(), &t.car);
    EXPECT_TRUE(t.l.logged("traffice is stop by car"));
    EXPECT_FALSE(t.wheelsSpin());
    // Taken after the wheel check, since that check runs three frames of its own.
    engine::Vec3 held = t.car.transform().position();
    t.l.run(1);
    EXPECT_LT(glm::length(t.car.transform().position() - held), 1e-3f) << "a halted car stays put";

    t.driveAway();
    EXPECT_FALSE(f.isWaiting);
    EXPECT_TRUE(f.isMoving());
    EXPECT_FALSE(t.l.visible("StopCarButton"));
    EXPECT_TRUE(t.wheelsSpin());
}

TEST(TrafficStops, ButtonPullsOverTheLastCarApproachedAndPutsTheDriverOnFoot) {
    Traffic t;
    t.comeUp();
    t.l.mark();
    t.l.click("TrafficStop.StopCarClicked");
    EXPECT_TRUE(t.car.find("parking pathParent/PullOver")->activeInHierarchy());
    EXPECT_TRUE(t.follower(t.car).isWaiting);
    EXPECT_FALSE(t.l.visible("StopCarButton"));
    // The image component is switched off as well as the button being hidden, and driving away has
    // to switch it on again.
    EXPECT_FALSE(t.l.object("StopCarButton").getComponent<engine::Image>()->enabled());
    EXPECT_TRUE(t.l.visible("Walker"));
    EXPECT_TRUE(t.kinematic(t.bus));
    EXPECT_TRUE(t.l.logged("Exit Car button Clicked"));
    EXPECT_TRUE(t.l.logged("Working"));
    t.l.run(2);
    EXPECT_TRUE(t.follower(t.car).isWaiting) << "pulled over, the car stays";

    // Leaving while the pull-over path shows lets the car go and gives the button its image back.
    t.bus->getComponent<engine::Rigidbody>()->setKinematic(false);
    t.driveAway();
    EXPECT_FALSE(t.car.find("parking pathParent/PullOver")->activeInHierarchy());
    EXPECT_TRUE(t.follower(t.car).isMoving());
    EXPECT_TRUE(t.l.object("StopCarButton").getComponent<engine::Image>()->enabled());
}

TEST(TrafficStops, TheButtonActsOnTheLastCarEvenFromAnotherStopAndNamesACarWithoutPullOverPath) {
    Traffic t;
    t.comeUp();
    // The class-wide car now names an ambient car, which has no "parking pathParent".
    auto& other = t.l.object("Car3");
    // Set after comeUp, because the approach has just pointed it at StopCar and would overwrite an
    // earlier value.
    TrafficStop::TrafficCar = other.ref();
    t.l.mark();
    t.l.click("TrafficStop.StopCarClicked");
    EXPECT_TRUE(t.follower(other).isWaiting) << "the last car approached is the one held";
    EXPECT_FALSE(t.car.find("parking pathParent/PullOver")->activeInHierarchy());
    // The wording of the message is left open: one line has to contain both the car's name and the
    // missing path.
    bool named = false;
    for (auto& line : t.l.logs)
        named |=
            line.find("Car3") != std::string::npos && line.find("parking pathParent") != std::string::npos;
    EXPECT_TRUE(named) << "a clear line names the car without a pull-over path";
    EXPECT_TRUE(t.l.visible("Walker")) << "the level goes on";
}

TEST(TrafficStops, UnsetCarIsReportedAndTheWheelCallsDoNothing) {
    Traffic t;
    auto& stop = *t.car.getComponent<TrafficStop>();
    // With its car reference empty, the stop has no wheels to act on, so WheelRotationFalse must
    // report that and leave wheelrotation enabled.
    stop.car.reset();
    t.l.mark();
    stop.WheelRotationFalse();
    EXPECT_TRUE(t.car.getComponent<game::wheelrotation>()->enabled());
    bool named = false;
    for (auto& line : t.l.logs) named |= line.find("TrafficStop on \"Traffic/StopCar\"") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST(TrafficStops, CarHolderHoldsWhileRedAndReleasesOnGreenRestartingEveryStopsWheels) {
    Traffic t;
    // The traffic colliders stay off for the first second, and the holder test needs them on.
    t.l.run(1);  // traffic colliders on
    auto& holder = t.l.object("Holder0");
    auto& signal = *holder.getComponent<game::TrafficSignal>();
    auto* volume = holder.getComponent<engine::BoxCollider>();
    // Wait for red, then put the car that drives this block in front of the holder.
    while (!signal.isRed()) t.l.frames(1);
    EXPECT_TRUE(volume->enabled());
    auto& car = t.l.object("Car0");
    auto& f = t.follower(car);
    t.l.mark();
    // Bounds the wait at 3600 frames, so a car that never arrives fails the test rather than
    // hanging it.
    int guard = 0;
    while (!f.isWaiting && guard++ < 60 * 60) t.l.frames(1);
    ASSERT_TRUE(f.isWaiting) << "Car0 reaches its block's holder within a minute";
    EXPECT_TRUE(t.l.logged("cars stop"));
    EXPECT_TRUE(t.l.logged("traffic stop"));
    // wheelsSpin watches StopCar, not Car0, which is how this shows that the halt reaches a car
    // other than the one being held.
    EXPECT_FALSE(t.wheelsSpin()) << "every traffic stop's wheels halt with it";
    // The light may change at any frame, so the drift is judged just when it is red both before
    // and after the half second.
    if (signal.isRed()) {
        engine::Vec3 held = car.transform().position();
        t.l.run(0.5f);
        if (signal.isRed()) EXPECT_LT(glm::length(car.transform().position() - held), 1e-3f);
    }
    while (signal.isRed()) t.l.frames(1);
    // Two extra frames let the change to green reach the follower before it is read.
    t.l.frames(2);
    EXPECT_FALSE(f.isWaiting);
    EXPECT_TRUE(f.isMoving());
    EXPECT_TRUE(t.wheelsSpin());
}

TEST(TrafficStops, TrafficCollidersAreOffForTheFirstSecond) {
    testing_support::LevelWorld l;
    l.prefs->setInt("SelectedMode", 2);
    l.load("Level6");
    auto box = [&](const char* car) { return l.object(car).getComponent<engine::BoxCollider>()->enabled(); };
    // The two runs bracket the switch: still off at 0.95 s, on at 1.05 s.
    l.run(0.95f);
    EXPECT_FALSE(box("StopCar"));
    EXPECT_FALSE(box("Car12"));
    l.run(0.1f);
    EXPECT_TRUE(box("StopCar"));
    EXPECT_TRUE(box("Car12"));
}

TEST(Checkpoints, PassingSwitchesTheGuideOffOnce) {
    Traffic t;
    auto& gate = t.l.object("Gate1");
    EXPECT_TRUE(gate.find("Guide")->activeSelf());
    t.placeBusBehind(gate, 5.3f);  // its nose in the gate
    t.l.run(0.1f);
    EXPECT_FALSE(gate.find("Guide")->activeSelf());
    EXPECT_TRUE(t.l.object("Gate2").find("Guide")->activeSelf()) << "the next gate is untouched";
}

TEST(Barriers, AHitBarrierTiltsTo330BecomesPhysicalAndReactsOnce) {
    testing_support::LevelWorld l;
    l.load("Test");
    auto& w = l.world;
    auto* ground = w.createObject("Ground");
    // One unit thick and centred at -0.5, the ground has its top face at y = 0.
    ground->addComponent<engine::BoxCollider>()->size = {100, 1, 100};
    ground->getComponent<engine::BoxCollider>()->center = {0, -0.5f, 0};
    auto* barrier = w.createObject("Barrier");
    barrier->tag = "barrier";
    // The barrier's near face is at z = 3.2 - 0.15 = 3.05 and the bus's nose at z = 2, so at 6
    // units a second the gap of 1.05 closes in under 0.2 s.
    barrier->transform().setPosition({0, 0, 3.2f});
    auto* brb = barrier->addComponent<engine::Rigidbody>();
    brb->mass = 15;
    // Kinematic until hit, so the barrier turning non-kinematic later shows the reaction took
    // place.
    brb->isKinematic = true;
    auto* bbox = barrier->addComponent<engine::BoxCollider>();
    bbox->size = {1.5f, 1, 0.3f};
    bbox->center = {0, 0.5f, 0};
    auto* bus = w.createObject("Bus");
    bus->transform().setPosition({0, 0.05f, 0});
    auto* rb = bus->addComponent<engine::Rigidbody>();
    rb->mass = 12000;
    auto* box = bus->addComponent<engine::BoxCollider>();
    box->size = {2.5f, 2.8f, 4};
    box->center = {0, 1.45f, 0};
    bus->addComponent<game::BreakBarriersScript>();
    l.frames(2);
    rb->setVelocity({0, 0, 6});
    l.mark();
    // Retagging is the sign of the hit; 120 frames is far more than the short gap needs.
    int guard = 0;
    while (barrier->tag == "barrier" && guard++ < 120) l.frames(1);
    ASSERT_EQ(barrier->tag, "Untagged") << "bus at z " << bus->transform().position().z << " y "
                                        << bus->transform().position().y << " guard " << guard;
    // Euler angles are read here in the 0 to 360 range, so 330 is a tilt of -30 degrees.
    EXPECT_NEAR(barrier->transform().localEulerAngles().x, 330, 0.5f);
    EXPECT_FALSE(brb->isKinematic);
    int breaks = 0;
    // A further second lets the bus go on touching the barrier, which would log again if the new
    // tag did not stop it.
    l.run(1);
    for (auto& line : l.logs) breaks += line == "breeeeaaaaaak";
    EXPECT_EQ(breaks, 1) << "retagged, it reacts once however often it is touched";
}
