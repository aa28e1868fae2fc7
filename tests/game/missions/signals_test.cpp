// Traffic lights at the main junctions: ambient cars wait at the line on amber and red, queue
// behind a waiting car and drive on at green; the bus may run a red, which costs nothing but
// shows a caption.
#include <map>

#include "engine/navigation/path_follower.hpp"
#include "engine/physics/rigidbody.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/JunctionSignal.hpp"
#include "game/missions/Pedestrian.hpp"
#include "game/missions/TrafficDriver.hpp"
#include "tests/game/level/level_test_support.hpp"

using game::JunctionSignal;
using game::TrafficDriver;
using testing_support::LevelWorld;

namespace {

struct Street : LevelWorld {
    explicit Street(int level) {
        prefs->setInt("SelectedMode", 2);
        prefs->setInt("CurrentLevel", level);
        load("Level" + std::to_string(level));
        run(0.5f);
        click("ObjectiveDialogScript.OkButtonClicked");
    }
    // The signal a car waits at: the one whose stop line is just ahead of it.
    const JunctionSignal* signalAhead(const TrafficDriver& d) {
        const engine::Vec3 p = d.transform().position(), f = d.transform().forward();
        for (auto* s : world.findObjectsOfType<JunctionSignal>()) {
            engine::Vec3 to = s->transform().position() - p;
            to.y = 0;
            const engine::Vec3 fwd = glm::normalize(engine::Vec3(f.x, 0, f.z));
            const float along = glm::dot(to, fwd);
            if (along > s->stopLine && along < s->stopLine + 6 &&
                glm::length(to - fwd * along) < s->halfWidth)
                return s;
        }
        return nullptr;
    }
};

}  // namespace

TEST(JunctionSignals, CycleGreenAmberRedAndTheTwoWaysNeverShowGreenTogether) {
    LevelWorld l;
    l.load("Level1");
    auto signals = l.world.findObjectsOfType<JunctionSignal>();
    ASSERT_EQ(signals.size(), 9u) << "the city's main junctions";
    auto& s = *signals[0];
    std::vector<JunctionSignal::Light> seen;
    for (int i = 0; i < 60 * 24; ++i) {
        l.frames(1);
        const auto ns = s.northSouth(), ew = s.eastWest();
        ASSERT_FALSE(ns != JunctionSignal::Light::Red && ew != JunctionSignal::Light::Red)
            << "one way always stands at red";
        if (seen.empty() || seen.back() != ns) seen.push_back(ns);
        // The lamps show what the signal says.
        EXPECT_EQ(s.nsGreen->enabled(), ns == JunctionSignal::Light::Green);
        EXPECT_EQ(s.nsAmber->enabled(), ns == JunctionSignal::Light::Amber);
        EXPECT_EQ(s.nsRed->enabled(), ns == JunctionSignal::Light::Red);
        EXPECT_EQ(s.ewRed->enabled(), ew == JunctionSignal::Light::Red);
    }
    // Green, amber, red, green... in that order.
    ASSERT_GE(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(int(seen[i]), (int(seen[i - 1]) + 1) % 3) << i;
}

TEST(JunctionSignals, AmbientCarsStopAtRedQueueAndGoAtGreen) {
    Street l(55);  // the busiest streets
    auto drivers = l.world.findObjectsOfType<TrafficDriver>();
    ASSERT_GE(drivers.size(), 8u);
    std::map<const TrafficDriver*, engine::Vec3> heldAt;
    std::map<const TrafficDriver*, int> heldOnGreen;  // frames in a row
    int stoppedAtRed = 0, queued = 0, wentAtGreen = 0;
    for (int frame = 0; frame < 60 * 80; ++frame) {
        l.frames(1);
        for (auto* d : drivers) {
            const auto* f = d->gameObject().getComponent<engine::PathFollower>();
            const engine::Vec3 p = d->transform().position();
            const auto* s = l.signalAhead(*d);
            const bool green = s && s->lightFor(d->transform().forward()) == JunctionSignal::Light::Green;
            if (d->holding() == TrafficDriver::Hold::Signal) {
                ASSERT_NE(s, nullptr) << "a car waits only at a stop line";
                // ... and only while its way is not green (it looks again every physics step).
                EXPECT_LE(heldOnGreen[d] = green ? heldOnGreen[d] + 1 : 0, 2);
                EXPECT_FALSE(f->isMoving());
                auto [it, first] = heldAt.emplace(d, p);
                if (first) ++stoppedAtRed;
                EXPECT_LT(glm::length(p - it->second), 1e-3f) << "it stands still at the line";
                // Its front stays behind the stop line.
                engine::Vec3 to = s->transform().position() - p;
                to.y = 0;
                EXPECT_GT(glm::length(to) - d->halfLength, s->stopLine - 0.01f);
            } else if (heldAt.erase(d)) {
                // Released: the light has gone green (or it now waits behind another car).
                if (d->holding() == TrafficDriver::Hold::None) {
                    EXPECT_TRUE(green) << "released by the green light";
                    EXPECT_TRUE(f->isMoving());
                    ++wentAtGreen;
                }
            }
            if (d->holding() == TrafficDriver::Hold::Ahead) ++queued;
        }
        // No two cars ever stand inside each other.
        for (auto* a : drivers)
            for (auto* b : drivers)
                if (a < b) EXPECT_GT(glm::length(a->transform().position() - b->transform().position()), 3.f);
    }
    EXPECT_GE(stoppedAtRed, 3);
    EXPECT_GE(wentAtGreen, 3);
    EXPECT_GT(queued, 0) << "a car behind a waiting car waits too";
}

TEST(JunctionSignals, TheBusMayRunARedWithACaptionAndNoCharge) {
    Street l(1);
    auto signals = l.world.findObjectsOfType<JunctionSignal>();
    auto* bus = l.world.findWithTag("Player");
    ASSERT_NE(bus, nullptr);
    auto& caption = *l.world.findIncludingInactive("RedLightCaption");
    EXPECT_FALSE(caption.activeSelf());
    auto& ctl = l.instance<game::GameplayScript>();
    const int cash = l.prefs->getInt("UserCash", 0);
    // Find a junction whose north-south way is red, and drive the bus into it heading north.
    JunctionSignal* red = nullptr;
    for (int i = 0; i < 60 * 30 && !red; ++i) {
        for (auto* s : signals)
            if (s->northSouth() == JunctionSignal::Light::Red && s->eastWest() != JunctionSignal::Light::Red)
                red = s;
        if (!red) l.frames(1);
    }
    ASSERT_NE(red, nullptr);
    auto* rb = bus->getComponent<engine::Rigidbody>();
    const engine::Vec3 j = red->transform().position();
    auto place = [&](float dz) {
        bus->transform().setPosition({j.x - 3.5f, 0.05f, j.z + dz});
        bus->transform().setEulerAngles({0, 0, 0});
        if (rb && !rb->isKinematic) rb->setVelocity({0, 0, 0});
        l.frames(2);
    };
    place(-20);
    EXPECT_FALSE(caption.activeSelf());
    const float clock = ctl.currentTime;
    place(0);
    EXPECT_EQ(red->redRuns(), 1);
    EXPECT_TRUE(caption.activeSelf()) << "the player is told";
    EXPECT_EQ(l.prefs->getInt("UserCash", 0), cash);
    EXPECT_NEAR(ctl.currentTime, clock, 2.5f / 60) << "the clock only runs on";
    l.run(3.5f);
    EXPECT_FALSE(caption.activeSelf()) << "and the caption goes again";
}

TEST(Pedestrians, CrossOnlyWhileTheStreetIsHeldAndStayByTheirJunction) {
    Street l(55);
    auto people = l.world.findObjectsOfType<game::Pedestrian>();
    ASSERT_GE(people.size(), 2u);
    int crossings = 0;
    std::map<const game::Pedestrian*, int> was;  // frames into the crossing
    for (int frame = 0; frame < 60 * 60; ++frame) {
        l.frames(1);
        for (auto* p : people) {
            const engine::Vec3 at = p->transform().position(), j = p->signal->transform().position();
            ASSERT_LE(std::abs(at.x - j.x), 8.6f) << "round its own junction only";
            ASSERT_LE(std::abs(at.z - j.z), 8.6f);
            if (p->crossing() && was[p] == 3) {
                // A few steps into the road it faces the way it walks: the cars of the street it
                // crosses stand at red.
                const engine::Vec3 heading = p->transform().forward();
                EXPECT_EQ(p->signal->lightFor({-heading.z, 0, heading.x}), JunctionSignal::Light::Red);
            }
            if (p->crossing() && !was[p]) ++crossings;
            was[p] = p->crossing() ? was[p] + 1 : 0;
        }
    }
    EXPECT_GE(crossings, 4);
}

TEST(Pedestrians, ACarStopsForAPersonOnTheCrossingAndGoesWhenClear) {
    Street l(55);
    auto* person = l.world.findObjectsOfType<game::Pedestrian>().at(0);
    person->corners.clear();  // stands where it is put
    // A car driving freely (not at a signal), and the person in its lane 4 m ahead.
    TrafficDriver* car = nullptr;
    for (int i = 0; i < 600 && !car; ++i) {
        l.frames(1);
        for (auto* d : l.world.findObjectsOfType<TrafficDriver>())
            if (d->holding() == TrafficDriver::Hold::None && !l.signalAhead(*d) &&
                d->gameObject().getComponent<engine::PathFollower>()->isMoving())
                car = d;
    }
    ASSERT_NE(car, nullptr);
    const engine::Vec3 fwd = car->transform().forward();
    person->transform().setPosition(car->transform().position() + fwd * 4.f);
    l.frames(3);
    EXPECT_EQ(car->holding(), TrafficDriver::Hold::Ahead);
    const engine::Vec3 held = car->transform().position();
    l.run(1);
    EXPECT_LT(glm::length(car->transform().position() - held), 1e-3f) << "it waits for the person";
    person->transform().setPosition(car->transform().position() + engine::Vec3(0, 0, 200));
    l.frames(3);
    EXPECT_TRUE(car->gameObject().getComponent<engine::PathFollower>()->isMoving()) << "and drives on";
}

TEST(Pedestrians, APersonTheBusWouldHitStepsBackToTheKerb) {
    Street l(55);
    auto* person = l.world.findObjectsOfType<game::Pedestrian>().at(0);
    // Halfway over its first crossing...
    const engine::Vec3 a = person->corners[0], b = person->corners[1];
    person->transform().setPosition((a + b) * 0.5f);
    // ...with the bus bearing down on it along the street it crosses.
    auto* bus = l.world.findWithTag("Player");
    engine::Vec3 along = glm::normalize(engine::Vec3(-(b - a).z, 0, (b - a).x));
    bus->transform().setPosition(person->transform().position() - along * 14.f + engine::Vec3(0, 0.05f, 0));
    bus->transform().setRotation(glm::quatLookAt(-along, engine::Vec3(0, 1, 0)));
    auto* rb = bus->getComponent<engine::Rigidbody>();
    ASSERT_TRUE(rb && !rb->isKinematic);
    rb->setVelocity(along * 8.f);  // 29 km/h
    l.frames(2);
    EXPECT_TRUE(person->steppingAside());
    l.run(1.5f);
    // Out of the bus's path: further from its line than the bus's half width and a step.
    const engine::Vec3 rel = person->transform().position() - bus->transform().position();
    const engine::Vec3 flat{rel.x, 0, rel.z};
    EXPECT_GT(glm::length(flat - along * glm::dot(flat, along)), 2.f);
}

// The live lists of cars, people and signals are class-wide: a world torn down with its level
// loaded (a tool or test playing level after level, each in a fresh world) must leave nothing in
// them, or the next level's cars would look at freed objects.
TEST(JunctionSignals, AWorldTornDownLeavesNoCarPersonOrSignalInTheLiveLists) {
    {
        Street s(45);
        ASSERT_FALSE(TrafficDriver::live().empty());
        ASSERT_FALSE(JunctionSignal::live().empty());
        ASSERT_FALSE(game::Pedestrian::live().empty());
    }
    EXPECT_TRUE(TrafficDriver::live().empty());
    EXPECT_TRUE(JunctionSignal::live().empty());
    EXPECT_TRUE(game::Pedestrian::live().empty());
}
