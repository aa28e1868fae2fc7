#pragma once
// Shared fixture of the physics tests: a flat ground, a city bus, and a recorder that checks the
// contact contract (no stay or exit without an enter, no second enter while touching).
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/physics/physics_world.hpp"

namespace physics_test {

using namespace engine::physics;

/// Ground: a 4 km square slab whose top is at y = 0 (room for a minute at top speed).
inline ColliderId addGround(PhysicsWorld& w) {
    ColliderDesc g;
    g.boxes = {Box{{0, -0.5f, 0}, {4000, 1, 4000}}};
    return w.createCollider(g).value();
}

struct Bus {
    BodyId body;
    ColliderId collider;
    VehicleId vehicle;
};

inline Bus addBus(PhysicsWorld& w, const Pose& pose = {}) {
    ChassisDesc c = cityBusChassis(pose);
    Bus bus;
    bus.body = w.createBody(c.body).value();
    c.collider.body = bus.body;
    bus.collider = w.createCollider(c.collider).value();
    bus.vehicle = w.createVehicle(bus.body).value();
    return bus;
}

inline ColliderId addStaticTrigger(PhysicsWorld& w, glm::vec3 center, glm::vec3 size, bool enabled = true) {
    ColliderDesc t;
    t.isTrigger = true;
    t.enabled = enabled;
    t.pose.position = center;
    t.boxes = {Box{{0, 0, 0}, size}};
    return w.createCollider(t).value();
}

/// Collects every event and fails the test when the contract is broken.
struct ContactRecorder {
    struct Count {
        int enter = 0, stay = 0, exit = 0, collisionEnter = 0, collisionExit = 0;
    };
    std::map<std::pair<ColliderId, ColliderId>, Count> pairs;
    std::map<std::pair<ColliderId, ColliderId>, bool> touching;

    void record(const PhysicsWorld& w) {
        for (const ContactEvent& e : w.contactEvents()) {
            auto key = std::make_pair(e.a, e.b);
            Count& c = pairs[key];
            bool& on = touching[key];
            switch (e.kind) {
                case ContactKind::TriggerEnter:
                case ContactKind::CollisionEnter:
                    EXPECT_FALSE(on) << "enter while already touching";
                    on = true;
                    (e.kind == ContactKind::TriggerEnter ? c.enter : c.collisionEnter)++;
                    break;
                case ContactKind::TriggerStay:
                    EXPECT_TRUE(on) << "stay without enter";
                    c.stay++;
                    break;
                case ContactKind::TriggerExit:
                case ContactKind::CollisionExit:
                    EXPECT_TRUE(on) << "exit without enter";
                    on = false;
                    (e.kind == ContactKind::TriggerExit ? c.exit : c.collisionExit)++;
                    break;
            }
        }
    }
    Count of(ColliderId x, ColliderId y) const {
        auto it = pairs.find(x < y ? std::make_pair(x, y) : std::make_pair(y, x));
        return it == pairs.end() ? Count{} : it->second;
    }
};

inline void stepFor(PhysicsWorld& w, float seconds, ContactRecorder* rec = nullptr) {
    int steps = int(seconds / kFixedStep + 0.5f);
    for (int i = 0; i < steps; ++i) {
        w.step();
        if (rec) rec->record(w);
    }
}

}  // namespace physics_test
