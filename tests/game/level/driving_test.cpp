// The speed dial, the nitro, the input adapter, the steering wheel and the bus set-up.
#include <cmath>

#include "engine/physics/follow_camera.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/SpeedMeter.hpp"
#include "game/level/SteeringWheel.hpp"
#include "game/level/VehicleNitro.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "tests/game/level/level_test_support.hpp"

using testing_support::LevelWorld;

namespace {

void startLevel(LevelWorld& l, int bus = 1) {
    l.prefs->setInt("SelectedMode", 2);
    l.prefs->setInt("SelectedBus", bus);
    l.load("Level1");
    l.run(0.5f);
    l.click("ObjectiveDialogScript.OkButtonClicked");
}

engine::GameObject* drivenBus(LevelWorld& l) {
    auto* m = l.world.findObjectOfType<engine::VehicleManager>();
    return m && m->currentVehicle() ? &m->currentVehicle()->gameObject() : nullptr;
}

}  // namespace

TEST(SpeedDial, ShowsStoredSpeedInDialUnits) {
    // {stored m/s, text, needle degrees}
    const std::tuple<float, const char*, float> cases[] = {
        {0, "0", 0}, {-5, "15", -12}, {33.4f, "100", -80.16f}, {66.8f, "200", -160.32f}};
    for (auto& [speed, text, angle] : cases) {
        LevelWorld l;
        l.load("Level1");
        l.prefs->setFloat("BusSpeed", speed);
        auto& dial = l.instance<game::SpeedMeter>();
        dial.update();
        EXPECT_EQ(dial.busSpeedText->text, text) << speed;
        EXPECT_NEAR(dial.finalAngle, angle, 1e-3) << speed;
        float z = dial.needle->transform().localEulerAngles().z;
        EXPECT_NEAR(std::fmod(z - angle + 720.f, 360.f), 0, 1e-2) << speed;
    }
}

TEST(BusSetup, SwitchesOnTheSelectedBusOnly) {
    // {SelectedBus, index of the driven bus, -1 for none}
    const std::pair<int, int> cases[] = {{1, 0}, {16, 15}, {7, 6}, {0, -1}, {17, -1}, {-5, -1}};
    for (auto& [selected, index] : cases) {
        LevelWorld l;
        startLevel(l, selected);
        l.run(0.5f);
        auto* cars = l.world.findWithTag("Cars");
        ASSERT_EQ(cars->childCount(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(cars->child(i)->activeSelf(), i == index) << selected << " bus " << i;
        auto* m = l.world.findObjectOfType<engine::VehicleManager>();
        EXPECT_EQ(m->currentVehicleIndex(), index) << selected;
        auto& input = l.instance<game::VehicleStandardInput>();
        auto* cam = l.world.findObjectOfType<engine::FollowCamera>();
        if (index >= 0) {
            EXPECT_EQ(&input.target->gameObject(), cars->child(index));
            EXPECT_EQ(cam->target.get(), cars->child(index));
        } else {
            // No bus: the city from the start camera, the clock runs down to a fail.
            EXPECT_FALSE(input.target);
            EXPECT_EQ(l.instance<game::GameplayScript>().check, true);
        }
    }
}

TEST(BusSetup, PedalsDriveAndTheSpeedIsPublished) {
    LevelWorld l;
    startLevel(l);
    auto& input = l.instance<game::VehicleStandardInput>();
    auto* pedal = l.object("RacePedal").getComponent<engine::Button>();
    pedal->pointerDown();
    EXPECT_EQ(input.MyRaceInput, 1);
    l.run(3);
    pedal->pointerUp();
    EXPECT_EQ(input.MyRaceInput, 0);
    input.SetRaceInput(1);
    float v = l.prefs->getFloat("BusSpeed");
    EXPECT_GT(v, 2);
    EXPECT_NEAR(v, input.target->speed(), 0.5f);
    // Brake while rolling forward brakes; once stopped the same pedal reverses.
    input.SetRaceInput(-1);
    l.frames(2);
    EXPECT_EQ(input.target->brakeInput, 1);
    EXPECT_EQ(input.target->throttleInput, 0);
    l.run(4);
    EXPECT_EQ(input.target->throttleInput, -1);
    EXPECT_LT(l.prefs->getFloat("BusSpeed"), 0);
    // Race while rolling backwards brakes instead.
    input.SetRaceInput(1);
    l.frames(2);
    EXPECT_EQ(input.target->brakeInput, 1);
    EXPECT_EQ(input.target->throttleInput, 0);
}

TEST(Nitro, PickupRefillsThenFiveSecondsOfBoostEmptyItInModeTwo) {
    LevelWorld l;
    startLevel(l);
    auto& input = l.instance<game::VehicleStandardInput>();
    auto* bus = drivenBus(l);
    auto& nitro = *bus->getComponent<game::VehicleNitro>();
    nitro.maxVelocity = 50;  // the default: the whole boost stays below it
    auto& pickup = l.object("NitroPickup");
    input.SetRaceInput(1);
    while (!nitro.nitrobarimage && l.world.time().time < 30) l.frames(1);
    ASSERT_TRUE(nitro.nitrobarimage) << "never reached the pickup";
    l.frames(3);
    EXPECT_EQ(nitro.nitrobar->fillAmount(), 1);
    EXPECT_TRUE(l.visible("NitroButton"));
    EXPECT_FALSE(pickup.find("FireMobile")->activeSelf());
    while (nitro.nitrobarimage) l.frames(1);
    EXPECT_FALSE(pickup.activeSelf()) << "a pickup is used once";

    l.world.findIncludingInactive("NitroButton")->getComponent<engine::Button>()->pointerDown();
    EXPECT_TRUE(nitro.NitroClicked);
    EXPECT_TRUE(l.visible("AfterBurner1"));
    const double t0 = l.world.time().time;
    while (nitro.nitrobar->fillAmount() > 0 && l.world.time().time - t0 < 10) l.frames(1);
    EXPECT_NEAR(l.world.time().time - t0, 5.0, 0.05);
    l.frames(1);
    EXPECT_FALSE(l.visible("NitroButton"));
    EXPECT_FALSE(nitro.NitroClicked);
    EXPECT_FALSE(bus->find("AfterBurner1")->activeSelf());
    EXPECT_FALSE(bus->find("AfterBurner2")->activeSelf());
}

TEST(Nitro, CameraWidensWhileBoostingAndReturnsAtSixtyDegreesASecond) {
    LevelWorld l;
    startLevel(l);
    auto& nitro = *drivenBus(l)->getComponent<game::VehicleNitro>();
    auto* cam = l.world.findObjectOfType<engine::FollowCamera>();
    nitro.nitrobar->setFillAmount(1);
    nitro.NitroButtonClickedDown1();
    l.run(1);
    EXPECT_NEAR(cam->fieldOfView, nitro.EndLook, 1e-3);  // 40 deg/s from 60 reaches 72
    nitro.NitroButtonClickedUp1();
    l.run(0.1f);
    EXPECT_NEAR(cam->fieldOfView, nitro.EndLook - 6, 0.7f);
    l.run(1);
    EXPECT_EQ(cam->fieldOfView, nitro.startLook);
}

TEST(SteeringWheel, TurnsWithTheFingerAndSpringsBack) {
    LevelWorld l;
    l.prefs->setInt("Controls", 1);
    startLevel(l);
    l.frames(1);
    auto& wheel = l.instance<game::SteeringWheel>();
    auto& input = l.instance<game::VehicleStandardInput>();
    const engine::Vec2 c = wheel.centerPoint;
    const engine::Vec2 top{c.x, c.y - 100}, right{c.x + 100, c.y}, bottomRight{c.x + 70.71f, c.y + 70.71f};
    wheel.PressEvent(top);
    wheel.DragEvent(right);
    EXPECT_NEAR(wheel.wheelAngle, 90, 1e-3);
    wheel.DragEvent(bottomRight);
    EXPECT_NEAR(wheel.wheelAngle, 135, 1e-3);
    wheel.DragEvent({c.x + 10, c.y + 10});  // inside the dead zone: no turn, new reference
    EXPECT_NEAR(wheel.wheelAngle, 135, 1e-3);
    EXPECT_NEAR(wheel.wheelPrevAngle, 135, 1e-3);
    l.frames(1);
    EXPECT_NEAR(input.MySteerInput, 135.f / 200, 1e-4);
    // Released at 150 degrees, it is back at 0 after 0.75 s.
    wheel.wheelAngle = 150;
    wheel.ReleaseEvent({c.x + 10, c.y + 10});
    l.run(0.7f);
    EXPECT_GT(wheel.wheelAngle, 0);
    l.run(0.1f);
    EXPECT_EQ(wheel.wheelAngle, 0);
    EXPECT_EQ(input.MySteerInput, 0);
}

TEST(Trees, TheBusStopsAgainstATrunkAndTheCameraPullsInFrontOfIt) {
    LevelWorld l;
    startLevel(l);
    auto* bus = drivenBus(l);
    ASSERT_NE(bus, nullptr);
    // The corner tree of the block north-east of the junction at (140, 160) stands at
    // (149, 169); the bus waits in the street below it, nose 3 m short of the kerb, facing it.
    bus->transform().setPosition({149, 0.6f, 160});
    bus->transform().setEulerAngles({0, 0, 0});
    l.frames(2);
    auto& input = l.instance<game::VehicleStandardInput>();
    input.SetRaceInput(1);
    l.run(4);
    const glm::vec3 p = bus->transform().position();
    // Half the bus (6 m) plus the trunk's half side: the nose rests on the trunk, never past it.
    EXPECT_LT(p.z, 169.f - 5.f);
    EXPECT_GT(p.z, 160.f);
    EXPECT_NEAR(p.x, 149.f, 1.5f);
    EXPECT_LT(std::abs(l.prefs->getFloat("BusSpeed")), 1.f);
    // Turned round with its tail 2 m short of the kerb, the bus puts the trunk between itself and
    // the camera's wanted eye 10 m behind: the camera stays on the bus's side of the trunk.
    input.SetRaceInput(0);
    bus->transform().setPosition({149, 0.6f, 161});
    bus->transform().setEulerAngles({0, 180, 0});
    l.run(3);
    auto* cam = l.world.findObjectOfType<engine::FollowCamera>();
    ASSERT_NE(cam, nullptr);
    EXPECT_LT(cam->transform().position().z, 169.f);
    EXPECT_GT(cam->transform().position().z, 161.f);
}
