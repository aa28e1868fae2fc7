// Physics step cost of a city-sized world, and what the contact bookkeeping adds to Bullet.
//
// City world: one bus driving a wide circle, 30 traffic cars moved as kinematic bodies along
// circular paths (solid box plus a trigger volume each, as the game's traffic has), 200 static
// boxes for buildings and 100 static trigger volumes, each with a handler that counts its events.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "engine/physics/physics_world.hpp"

using namespace engine::physics;

namespace {

struct City {
    PhysicsWorld w;
    BodyId bus;
    VehicleId vehicle;
    std::vector<BodyId> cars;
    std::vector<ColliderId> triggers;
    std::vector<int> handlerCalls;  // one "behaviour" per trigger volume
    int step = 0;

    City() {
        ColliderDesc ground;
        ground.boxes = {Box{{0, -0.5f, 0}, {800, 1, 800}}};
        w.createCollider(ground).value();
        for (int i = 0; i < 200; ++i) {  // buildings on a grid, off the roads
            ColliderDesc b;
            b.pose.position = {-280.0f + 40.0f * float(i % 15), 6, -280.0f + 40.0f * float(i / 15)};
            b.boxes = {Box{{0, 0, 0}, {18, 12, 18}}};
            w.createCollider(b).value();
        }
        for (int i = 0; i < 100; ++i) {  // stops, checkpoints and pickups along the roads
            ColliderDesc t;
            t.isTrigger = true;
            t.pose.position = {-260.0f + 40.0f * float(i % 14), 1.5f,
                               -300.0f + 40.0f * float(i / 14) + 20.0f};
            t.boxes = {Box{{0, 0, 0}, {6, 3, 6}}};
            triggers.push_back(w.createCollider(t).value());
        }
        handlerCalls.assign(200, 0);
        ChassisDesc c = cityBusChassis({{0, 0, -60}, {1, 0, 0, 0}});
        bus = w.createBody(c.body).value();
        c.collider.body = bus;
        w.createCollider(c.collider).value();
        vehicle = w.createVehicle(bus).value();
        w.setVehicleInput(vehicle, {0.15f, 0.6f, 0, 0});
        for (int i = 0; i < 30; ++i) {
            BodyDesc d;
            d.kinematic = true;
            d.mass = 1200;
            d.pose = carPose(i, 0);
            BodyId car = w.createBody(d).value();
            ColliderDesc solid;
            solid.body = car;
            solid.pose.position = {0, 0.8f, 0};
            solid.boxes = {Box{{0, 0, 0}, {1.8f, 1.4f, 4.2f}}};
            w.createCollider(solid).value();
            ColliderDesc sensor;
            sensor.body = car;
            sensor.isTrigger = true;
            sensor.pose.position = {0, 1, 5};
            sensor.boxes = {Box{{0, 0, 0}, {3, 2, 6}}};
            w.createCollider(sensor).value();
            cars.push_back(car);
        }
    }

    static Pose carPose(int i, int step) {
        float radius = 30.0f + 8.0f * float(i);
        float angle = float(i) * 0.7f + float(step) * kFixedStep * 10.0f / radius;  // 10 m/s
        Pose p;
        p.position = {radius * std::cos(angle), 0, radius * std::sin(angle)};
        p.rotation = glm::angleAxis(-angle, glm::vec3(0, 1, 0));
        return p;
    }

    void moveCars() {
        ++step;
        for (std::size_t i = 0; i < cars.size(); ++i) w.setBodyPose(cars[i], carPose(int(i), step));
    }

    void fullStep() {
        moveCars();
        w.step();
        for (const ContactEvent& e : w.contactEvents()) {  // deliver to both sides' handlers
            if (w.isAlive(e.a)) ++handlerCalls[e.a.index % handlerCalls.size()];
            if (w.isAlive(e.b)) ++handlerCalls[e.b.index % handlerCalls.size()];
        }
    }

    void rawStep() {
        moveCars();
        w.stepBulletOnlyForBenchmark();
    }
};

// Both worlds advance in lockstep so they hold the same contacts; each step of each is timed.
void BM_CityStep(benchmark::State& state) {
    City full, raw;
    for (int i = 0; i < 100; ++i) {
        full.fullStep();
        raw.rawStep();
    }
    double fullNs = 0, rawNs = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        full.fullStep();
        auto t1 = clock::now();
        raw.rawStep();
        auto t2 = clock::now();
        fullNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["step_ms"] = fullNs / n * 1e-6;
    state.counters["bullet_ms"] = rawNs / n * 1e-6;
    state.counters["ratio"] = fullNs / rawNs;
    state.counters["contacts"] = double(full.w.contactCount());
}
BENCHMARK(BM_CityStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Cost of one idle trigger volume per step: worlds with 0 and N volumes that overlap nothing,
// with one kinematic body moving elsewhere so the step does real work.
struct Idle {
    PhysicsWorld w;
    BodyId mover;
    int step = 0;
    Idle(int triggers, bool onBodies) {
        ColliderDesc ground;
        ground.boxes = {Box{{0, -0.5f, 0}, {800, 1, 800}}};
        w.createCollider(ground).value();
        BodyDesc d;
        d.kinematic = true;
        mover = w.createBody(d).value();
        ColliderDesc c;
        c.body = mover;
        c.pose.position = {0, 1, 0};
        w.createCollider(c).value();
        for (int i = 0; i < triggers; ++i) {
            ColliderDesc t;
            t.isTrigger = true;
            t.boxes = {Box{{0, 0, 0}, {2, 2, 2}}};
            glm::vec3 at{-300.0f + 6.0f * float(i % 100), 5.0f, 20.0f + 6.0f * float(i / 100)};
            if (onBodies) {  // each on its own kinematic body, re-placed every step
                BodyDesc kd;
                kd.kinematic = true;
                kd.pose.position = at;
                t.body = w.createBody(kd).value();
            } else {
                t.pose.position = at;
            }
            w.createCollider(t).value();
        }
    }
    void advance() {
        ++step;
        w.setBodyPose(mover, {{std::sin(float(step) * 0.01f) * 5.0f, 0, -50}, {1, 0, 0, 0}});
        w.step();
    }
};

void triggerBookkeeping(benchmark::State& state, bool onBodies) {
    const int n = int(state.range(0));
    Idle empty(0, onBodies), loaded(n, onBodies);
    double emptyNs = 0, loadedNs = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        empty.advance();
        auto t1 = clock::now();
        loaded.advance();
        auto t2 = clock::now();
        emptyNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        loadedNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    double iters = double(state.iterations());
    state.counters["ns_per_trigger_step"] = (loadedNs - emptyNs) / iters / double(n);
    state.counters["step_us"] = loadedNs / iters * 1e-3;
}

void BM_IdleStaticTriggers(benchmark::State& state) { triggerBookkeeping(state, false); }
void BM_IdleTriggersOnKinematicBodies(benchmark::State& state) { triggerBookkeeping(state, true); }
BENCHMARK(BM_IdleStaticTriggers)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_IdleTriggersOnKinematicBodies)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
