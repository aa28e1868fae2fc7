// The pads rumble when the player's bus lands after a flight and when it hits something, on the
// real stunt park; not while it just drives, and not at all with the "Rumble" setting off.
#include <gtest/gtest.h>

#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "game/level/ControlBindings.hpp"
#include "tests/game/level/level_test_support.hpp"

namespace {

struct Rumbles {
    struct Played {
        float low, high;
        int ms;
    };
    std::vector<Played> played;
};

struct Park {
    testing_support::LevelWorld l;
    engine::VehicleController* bus = nullptr;
    Rumbles rumbles;
    explicit Park(bool rumbleOn = true) {
        l.prefs->setInt("SelectedMode", 1);
        if (!rumbleOn) l.prefs->setInt("Rumble", 0);
        l.load("CityStuntMode");
        l.run(0.2f);
        l.click("ObjectiveFreeMode.OkButtonClicked");
        bus = l.world.findObjectOfType<engine::VehicleManager>()->currentVehicle();
        // What the window's motor would play, recorded in its place.
        game::ControlBindings::of(l.world).rumbleMotor = [this](float low, float high, int ms) {
            rumbles.played.push_back({low, high, ms});
        };
        l.run(1.f);  // settled on its wheels where the level put it
        rumbles.played.clear();
    }
    engine::Rigidbody& body() { return *bus->getComponent<engine::Rigidbody>(); }
    void lift(float metres) {
        bus->transform().setPosition(bus->transform().position() + engine::Vec3(0, metres, 0));
        body().setVelocity({0, 0, 0});
    }
};

TEST(Rumble, ALandingAfterAFlightRumblesOnceAndDrivingOnDoesNot) {
    Park p;
    p.l.run(1.f);
    EXPECT_TRUE(p.rumbles.played.empty()) << "standing still";
    p.lift(4.f);  // about 0.9 s in the air
    p.l.run(2.f);
    ASSERT_GE(p.rumbles.played.size(), 1u) << "no rumble on landing";
    EXPECT_EQ(p.rumbles.played.size(), 1u) << "one landing, one rumble";
    EXPECT_GT(p.rumbles.played[0].low, 0.5f);
    EXPECT_GT(p.rumbles.played[0].ms, 0);
    p.rumbles.played.clear();
    p.l.run(1.f);
    EXPECT_TRUE(p.rumbles.played.empty());
    // A reset back onto the wheels is a jump of place, not a hit.
    p.bus->ResetVehicle();
    p.l.run(0.5f);
    EXPECT_TRUE(p.rumbles.played.empty());
}

TEST(Rumble, AHitRumbles) {
    Park p;
    // A wall a few metres ahead of the bus's nose, and the bus rolling at it at 12 m/s.
    auto* wall = p.l.world.createObject("TestWall");
    const engine::Vec3 at = p.bus->transform().position() + p.bus->transform().forward() * 9.f;
    wall->transform().setPosition(at + engine::Vec3(0, 1.5f, 0));
    wall->transform().setRotation(p.bus->transform().rotation());
    wall->addComponent<engine::BoxCollider>()->size = {8, 3, 1};
    p.l.run(0.1f);
    p.body().setVelocity(p.bus->transform().forward() * 12.f);
    p.l.run(0.1f);
    EXPECT_TRUE(p.rumbles.played.empty()) << "picking up speed is no hit";
    p.l.run(1.5f);
    ASSERT_GE(p.rumbles.played.size(), 1u) << "no rumble on the hit";
    EXPECT_GE(p.rumbles.played[0].low, 0.3f);
}

TEST(Rumble, TheSettingOffKeepsThePadsStill) {
    Park p(false);
    p.lift(4.f);
    p.l.run(2.f);
    EXPECT_TRUE(p.rumbles.played.empty());
}

}  // namespace
