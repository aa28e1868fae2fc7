// The component layer: Rigidbody, BoxCollider, VehicleController, VehicleManager and FollowCamera
// in a World advanced frame by frame, as a level runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/physics/vehicle_manager.hpp"

using namespace engine;

namespace {

/// Records every contact callback as "kind:otherTag" and checks the contract per other collider.
struct ContactLog : Behaviour {
    static constexpr std::string_view kTypeName = "TestContactLog";
    // Enter, exit and hit lines in the order they arrived, so a test can compare the whole history
    // exactly. Stays are only counted, because their number depends on how long the overlap lasts.
    std::vector<std::string> lines;
    // Keyed by the other component. operator[] creates a missing entry as false, so a stay or exit
    // from a collider that never entered fails its check, while a first enter passes.
    std::map<const Component*, bool> inside;
    int stays = 0;
    // Switched off, an object hears nothing, not even its own exits: it starts afresh.
    void onDisable() override { inside.clear(); }
    void onTriggerEnter(Component& o) override {
        EXPECT_FALSE(inside[&o]) << name() << ": second enter";
        inside[&o] = true;
        lines.push_back("enter:" + o.tag());
    }
    void onTriggerStay(Component& o) override {
        EXPECT_TRUE(inside[&o]) << name() << ": stay before enter";
        ++stays;
    }
    void onTriggerExit(Component& o) override {
        EXPECT_TRUE(inside[&o]) << name() << ": exit before enter";
        inside[&o] = false;
        lines.push_back("exit:" + o.tag());
    }
    // Solid contacts go into the same list as trigger events. A test that compares the full list
    // therefore also fails if the bus body scrapes the road, which would add "hit:road".
    void onCollisionEnter(Component& o) override { lines.push_back("hit:" + o.tag()); }
    static void Reflect(TypeBuilder<ContactLog>&) {}
};

// A World with a flat road, plus helpers that add objects and advance it. The helpers build an
// object while it is inactive and switch it on last, so its components go live together with their
// final fields instead of their defaults.
struct Level {
    World w;
    GameObject* ground;
    Level() {
        ground = w.createObject("Ground");
        ground->tag = "road";
        ground->setActive(false);
        auto* c = ground->addComponent<BoxCollider>();
        c->size = {4000, 1, 4000};
        // The slab is 1 m thick and its centre lies 0.5 m down, which puts its top at y = 0.
        // Objects placed at y = 0 stand on the road.
        c->center = {0, -0.5f, 0};
        ground->setActive(true);
    }
    void run(float seconds) {
        // Rounds to the nearest whole number of 60 Hz frames: 0.1 s gives int(6.5) = 6 frames and
        // 0.05 s gives int(3.5) = 3. Truncating without the 0.5 could lose a frame to float error.
        int frames = int(seconds * 60 + 0.5f);
        for (int i = 0; i < frames; ++i) w.frame(1.0f / 60);
    }
    // The object's origin is at road level. The body box is 2.8 m high around y = 1.9, so it spans
    // 0.5 to 3.3 m and clears the road, and it reaches 6 m ahead of and behind the origin.
    GameObject* bus(const std::string& name, Vec3 at) {
        GameObject* b = w.createObject(name);
        b->tag = "Player";
        b->transform().setLocalPosition(at);
        b->setActive(false);
        auto* rb = b->addComponent<Rigidbody>();
        rb->mass = 12000;
        // Lower than the middle of the box at 1.9 m, so the weight sits low in the body.
        rb->centerOfMass = {0, 1.1f, 0};
        auto* c = b->addComponent<BoxCollider>();
        c->size = {2.5f, 2.8f, 12};
        c->center = {0, 1.9f, 0};
        b->addComponent<VehicleController>();
        b->addComponent<ContactLog>();
        b->setActive(true);
        return b;
    }
    // Has no Rigidbody, so the volume stays where it is placed. It carries its own ContactLog,
    // which lets a test compare what both sides of a contact heard.
    GameObject* trigger(const std::string& name, const std::string& tag, Vec3 at, Vec3 size) {
        GameObject* t = w.createObject(name);
        t->tag = tag;
        t->transform().setLocalPosition(at);
        t->setActive(false);
        auto* c = t->addComponent<BoxCollider>();
        c->isTrigger = true;
        c->size = size;
        t->addComponent<ContactLog>();
        t->setActive(true);
        return t;
    }
};

// The gate spans z = 38.5 to 41.5 and the bus reaches 6 m either way from its origin. It should
// enter near z = 32.5 and leave near z = 47.5, so passing z = 60 proves that the whole bus went
// through.
TEST(PhysicsComponents, BusThroughATriggerTellsBothSidesOnce) {
    Level l;
    GameObject* bus = l.bus("Bus", {0, 0, 0});
    GameObject* gate = l.trigger("Gate", "checkpoint", {0, 2, 40}, {8, 4, 3});
    // Lets the bus settle on the road before the throttle is applied.
    l.run(1);
    bus->getComponent<VehicleController>()->throttleInput = 1;
    l.run(14);
    EXPECT_GT(bus->transform().position().z, 60.0f) << "the transform follows the body";
    EXPECT_EQ(bus->getComponent<ContactLog>()->lines,
              (std::vector<std::string>{"enter:checkpoint", "exit:checkpoint"}));
    // The tags are crossed: the bus hears the gate's tag and the gate hears the bus's. An exact
    // match also rules out a repeated enter from a contact that flickers.
    EXPECT_EQ(gate->getComponent<ContactLog>()->lines,
              (std::vector<std::string>{"enter:Player", "exit:Player"}));
    EXPECT_GT(gate->getComponent<ContactLog>()->stays, 5);
}

// The bay spans z = -10 to 10 and y = 0 to 4, so the bus box, 12 m long and 0.5 to 3.3 m high,
// lies wholly inside it from the start. Enters and exits therefore come from switching alone, not
// from movement.
TEST(PhysicsComponents, ObjectSwitchedOffInsideExitsAndOnAgainEnters) {
    Level l;
    GameObject* bay = l.trigger("Bay", "bay", {0, 2, 0}, {10, 4, 20});
    GameObject* bus = l.bus("Bus", {0, 0, 0});
    l.run(0.5f);
    auto* log = bay->getComponent<ContactLog>();
    // An assertion that stops the test, because the back() calls below need a list that isn't
    // empty.
    ASSERT_EQ(log->lines, (std::vector<std::string>{"enter:Player"}));
    bus->setActive(false);
    // The world has to advance before the log is read, since the switch is reported while frames
    // run and not by setActive() itself.
    l.run(0.1f);
    EXPECT_EQ(log->lines.back(), "exit:Player");
    // The bus's own log cleared its `inside` map when it was disabled. Without that, this new
    // enter would be taken for a second one and fail the check in onTriggerEnter.
    bus->setActive(true);
    l.run(0.1f);
    EXPECT_EQ(log->lines.back(), "enter:Player");
    // The collider component alone switched off does the same.
    bus->getComponent<BoxCollider>()->setEnabled(false);
    l.run(0.1f);
    EXPECT_EQ(log->lines,
              (std::vector<std::string>{"enter:Player", "exit:Player", "enter:Player", "exit:Player"}));
}

// Destroying differs from switching off: the bay's log keeps its single enter and gets no exit
// line. The contact count of zero shows that the physics world has still let go of the pair.
TEST(PhysicsComponents, DestroyedObjectGetsAndCausesNoMoreEvents) {
    Level l;
    GameObject* bay = l.trigger("Bay", "bay", {0, 2, 0}, {10, 4, 20});
    GameObject* bus = l.bus("Bus", {0, 0, 0});
    l.run(0.5f);
    l.w.destroy(bus);
    l.run(0.5f);
    EXPECT_EQ(bay->getComponent<ContactLog>()->lines, (std::vector<std::string>{"enter:Player"}));
    EXPECT_EQ(l.w.system<PhysicsSystem>()->physics().contactCount(), 0u);
}

// Toggles the plain isKinematic field while the world runs and checks three things: the bus stops
// dead, it stays where code puts it, and it drives on after release.
TEST(PhysicsComponents, KinematicFieldFreezesTheBusAndReleasesIt) {
    Level l;
    GameObject* bus = l.bus("Bus", {0, 0, 0});
    l.run(1);
    auto* v = bus->getComponent<VehicleController>();
    v->throttleInput = 1;
    l.run(2);
    bus->getComponent<Rigidbody>()->isKinematic = true;  // as a parking bay does
    // Gives the changed field a few frames to take effect before the reference position is read.
    // Reading it at once could catch a bus that is still rolling.
    l.run(0.1f);
    Vec3 held = bus->transform().position();
    l.run(2);
    // Compared exactly, with no tolerance. A frozen bus under full throttle must not creep at all.
    EXPECT_EQ(bus->transform().position(), held);
    // Placed from code while frozen (a bay snaps the bus into place).
    bus->transform().setPosition({5, held.y, 30});
    l.run(0.5f);
    // The frozen body must take over the placement. If the physics pose were written back over the
    // transform, the bus would return to its old spot.
    EXPECT_EQ(bus->transform().position(), Vec3(5, held.y, 30));
    bus->getComponent<Rigidbody>()->isKinematic = false;
    // The throttle is still 1 from before the freeze, so the bus pulls away without new input.
    // From z = 30 it has to gain more than a metre in two seconds.
    l.run(2);
    EXPECT_GT(v->speed(), 1.0f);
    EXPECT_GT(bus->transform().position().z, 31.0f);
}

TEST(PhysicsComponents, ForcesAndVelocityThroughTheComponent) {
    Level l;
    GameObject* crate = l.w.createObject("Crate");
    crate->transform().setLocalPosition({0, 0.5f, 0});
    crate->setActive(false);
    auto* rb = crate->addComponent<Rigidbody>();
    rb->mass = 10;
    crate->addComponent<BoxCollider>();
    crate->setActive(true);
    l.run(0.5f);
    rb->AddForce({0, 0, 4}, ForceMode::VelocityChange);
    // Read back without running a frame, so the velocity must change within the call.
    // VelocityChange leaves mass out: 4 gives 4 m/s although the crate weighs 10 kg.
    EXPECT_NEAR(rb->velocity().z, 4.0f, 1e-4f);
    // Clears the 4 m/s from the first push. Otherwise the impulse of 20 / 10 kg would add to it
    // and give 6 instead of 2.
    rb->setVelocity({0, 0, 0});
    rb->AddRelativeForce({0, 0, 20}, ForceMode::Impulse);  // 2 m/s along its own forward
    EXPECT_NEAR(rb->velocity().z, 2.0f, 1e-4f);
}

// Uses worldVersion() as a write counter for transforms. Resting bodies must not raise it, or
// whatever depends on the version would be redone for objects that never moved.
TEST(PhysicsComponents, BodiesAtRestLeaveTheirTransformsAloneAndMovingOnesMarkThem) {
    Level l;
    GameObject* crate = l.w.createObject("Crate");
    // The bus is 2.5 m wide around x = 0, so a crate at x = 6 is well clear of it and nothing
    // disturbs its rest.
    crate->transform().setLocalPosition({6, 0.5f, 0});
    crate->setActive(false);
    crate->addComponent<Rigidbody>()->mass = 10;
    crate->addComponent<BoxCollider>();
    crate->setActive(true);
    GameObject* bus = l.bus("Bus", {0, 0, 0});
    GameObject* seat = l.w.createObject("Seat", bus);  // rides along: marked with its bus
    l.run(3);                                          // both settle on the ground
    const auto crateAt = crate->transform().worldVersion();
    l.run(1);
    EXPECT_EQ(crate->transform().worldVersion(), crateAt) << "a crate at rest was written";
    bus->getComponent<VehicleController>()->throttleInput = 1;
    const Vec3 seatFrom = seat->transform().position();
    const auto busFrom = bus->transform().worldVersion();
    l.run(1);
    // One second holds 50 physics steps of 0.02 s, even though 60 frames are run. Asking for more
    // than 40 writes leaves some slack while still ruling out a transform that is updated only now
    // and then.
    EXPECT_GT(bus->transform().worldVersion(), busFrom + 40) << "about one write a step while driving";
    // The seat has no body of its own. It can move only through its parent, so this fails if
    // moving the bus does not reach its children.
    EXPECT_GT(glm::distance(seat->transform().position(), seatFrom), 0.5f);
}

// validate() returns an empty string for good fields and otherwise a message that names the field,
// which is what the find() calls look for.
TEST(PhysicsComponents, BadFieldsAreSceneErrors) {
    Rigidbody rb;
    rb.mass = -5;
    EXPECT_NE(typeOf<Rigidbody>().validate(rb).find("mass"), std::string::npos);
    rb.mass = 5;
    EXPECT_TRUE(typeOf<Rigidbody>().validate(rb).empty());
    BoxCollider c;
    // A zero extent and a negative one are both refused, on different axes.
    for (Vec3 size : {Vec3(0, 1, 1), Vec3(1, -1, 1)}) {
        c.size = size;
        EXPECT_NE(typeOf<BoxCollider>().validate(c).find("size"), std::string::npos);
    }
    // Makes the main size valid again, so the failures that follow can come only from the compound
    // lists.
    c.size = {1, 1, 1};
    c.compoundCenters = {{0, 0, 0}};
    EXPECT_FALSE(typeOf<BoxCollider>().validate(c).empty()) << "centres without sizes";
    // The two lists now have the same length, but the box is flat: its y extent is 0. Compound
    // sizes follow the same rule as the main one.
    c.compoundSizes = {{1, 0, 1}};
    EXPECT_FALSE(typeOf<BoxCollider>().validate(c).empty());
    c.compoundSizes = {{1, 1, 1}};
    EXPECT_TRUE(typeOf<BoxCollider>().validate(c).empty());

    // Made in code anyway, a bad collider stays out of the world instead of crashing it.
    Level l;
    GameObject* g = l.w.createObject("Bad");
    g->setActive(false);
    g->addComponent<BoxCollider>()->size = {0, 0, 0};
    // Activation is the moment a collider would enter the physics world. With a zero size it must
    // end up without a valid id, and the frames that follow must still run.
    g->setActive(true);
    l.run(0.1f);
    EXPECT_FALSE(g->getComponent<BoxCollider>()->id().valid());
}

// Three buses side by side at x = 0, 10 and 20, a follow camera, and a manager that refers to the
// buses in that order. Nothing here hands the camera to the manager, so the tests also cover that
// the manager reaches it by itself.
struct ManagerFixture {
    Level l;
    std::vector<GameObject*> buses;
    VehicleManager* manager;
    FollowCamera* camera;
    ManagerFixture() {
        for (int i = 0; i < 3; ++i)
            buses.push_back(l.bus("Bus" + std::to_string(i + 1), {10.0f * float(i), 0, 0}));
        GameObject* cam = l.w.createObject("Camera");
        camera = cam->addComponent<FollowCamera>();
        manager = l.w.createObject("Manager")->addComponent<VehicleManager>();
        for (GameObject* b : buses)
            manager->vehicles.push_back(b->getComponent<VehicleController>()->ref<VehicleController>());
    }
};

TEST(VehicleManagerTest, SelectingAVehicleSwitchesItOnAndPointsTheCamera) {
    ManagerFixture f;
    VehicleController* picked = nullptr;
    f.manager->onVehicleChanged = [&](VehicleController* v) { picked = v; };
    // Starts from a known state with no bus on, so the isOn() check further down shows the effect
    // of SelectVehicle() and not a default.
    f.manager->SwitchAllOff();
    for (GameObject* b : f.buses) EXPECT_FALSE(b->getComponent<VehicleController>()->isOn());
    f.manager->SelectVehicle(1);
    EXPECT_EQ(f.manager->currentVehicleIndex(), 1);
    EXPECT_EQ(f.manager->currentVehicle(), f.buses[1]->getComponent<VehicleController>());
    // The callback must hand over the same vehicle that currentVehicle() returns.
    EXPECT_EQ(picked, f.buses[1]->getComponent<VehicleController>());
    EXPECT_EQ(f.camera->target.get(), f.buses[1]);
    EXPECT_TRUE(f.buses[1]->getComponent<VehicleController>()->isOn());

    f.manager->SelectVehicle(7);  // outside the list: nothing changes
    EXPECT_EQ(f.manager->currentVehicleIndex(), 1);

    // Only the current bus takes its inputs.
    f.l.run(1);
    // All three get full throttle on purpose. The two that are switched off have to ignore it,
    // which the near-zero speeds below confirm.
    for (GameObject* b : f.buses) b->getComponent<VehicleController>()->throttleInput = 1;
    f.l.run(3);
    EXPECT_GT(f.buses[1]->getComponent<VehicleController>()->speed(), 2.0f);
    EXPECT_NEAR(f.buses[0]->getComponent<VehicleController>()->speed(), 0.0f, 0.05f);
    EXPECT_NEAR(f.buses[2]->getComponent<VehicleController>()->speed(), 0.0f, 0.05f);

    f.manager->SelectVehicle(2);
    // Selecting another bus also switches the previous one off, so two buses never answer the
    // inputs together.
    EXPECT_FALSE(f.buses[1]->getComponent<VehicleController>()->isOn());
    EXPECT_EQ(f.camera->target.get(), f.buses[2]);
}

TEST(FollowCameraTest, ChangeViewCyclesModes) {
    FollowCamera c;
    struct Step {
        int from, to;
    };
    // Modes 1 and 2 swap with each other. From 0 the next is 1 and from 3 it is 4, so values
    // outside the pair simply move up by one.
    for (Step s : {Step{1, 2}, Step{2, 1}, Step{0, 1}, Step{3, 4}}) {
        c.viewMode = s.from;
        c.ChangeView();
        EXPECT_EQ(c.viewMode, s.to) << "from " << s.from;
    }
}

TEST(FollowCameraTest, FollowsBehindAtItsDistanceAndTrailsTravelOnlyWithTheFlag) {
    ManagerFixture f;
    f.manager->SelectVehicle(0);
    GameObject* bus = f.buses[0];
    GameObject& cam = f.camera->gameObject();
    f.camera->distance = 12;
    f.l.run(2);
    // Drops the height, so distances and directions are measured on the ground plane and the
    // camera's elevation does not count.
    auto flat = [](Vec3 v) { return Vec3(v.x, 0, v.z); };
    Vec3 offset = flat(cam.transform().position() - bus->transform().position());
    EXPECT_NEAR(glm::length(offset), 12.0f, 0.3f);
    // The dot product of two unit vectors: -1 is exactly behind the bus and 0 is beside it. Below
    // -0.95 means within about 18 degrees of straight behind.
    EXPECT_LT(glm::dot(glm::normalize(offset), bus->transform().forward()), -0.95f) << "behind the bus";

    // Reversing: even with the flag on the camera stays behind the bus, never swinging to its nose.
    bus->getComponent<VehicleController>()->throttleInput = -1;
    // Checked once a second instead of only at the end, so a camera that swings round to the nose
    // and comes back is still caught.
    for (int i = 0; i < 6; ++i) {
        f.l.run(1);
        offset = flat(cam.transform().position() - bus->transform().position());
        EXPECT_LT(glm::dot(glm::normalize(offset), bus->transform().forward()), -0.9f) << "second " << i;
    }
    // Proves that the bus really was reversing, since the checks above would also pass for one
    // that stood still.
    EXPECT_LT(bus->getComponent<VehicleController>()->speed(), -1.0f);

    f.camera->followVelocity = false;  // keep to the facing: still behind the bus
    f.l.run(4);
    offset = flat(cam.transform().position() - bus->transform().position());
    EXPECT_LT(glm::dot(glm::normalize(offset), bus->transform().forward()), -0.9f);

    // Orbit mode circles the bus; changing back resets the smooth follow to behind at once.
    f.camera->followVelocity = true;
    bus->getComponent<VehicleController>()->throttleInput = 0;
    bus->getComponent<VehicleController>()->brakeInput = 1;
    // Brakes the bus to a stop, so the distances measured next come from the camera mode and not
    // from a camera lagging behind a moving target.
    f.l.run(3);
    f.camera->ChangeView();
    f.l.run(2);
    offset = flat(cam.transform().position() - bus->transform().position());
    EXPECT_NEAR(glm::length(offset), f.camera->orbitDistance, 0.3f);
    // Changed from 12 to 9 while orbiting. After the switch back, a camera that eased over from
    // its old place would miss the new distance.
    f.camera->distance = 9;
    f.camera->followVelocity = false;
    f.camera->ChangeView();
    // A single frame: the reset has to be complete at once, hence the tight 0.05 m tolerance.
    f.l.w.frame(1.0f / 60);
    offset = flat(cam.transform().position() - bus->transform().position());
    EXPECT_NEAR(glm::length(offset), 9.0f, 0.05f);
    EXPECT_LT(glm::dot(glm::normalize(offset), bus->transform().forward()), -0.99f);

    f.camera->clearTarget();
    Vec3 stays = cam.transform().position();
    f.l.run(0.5f);
    // Without a target the camera keeps its place exactly, not even finishing a movement it had
    // begun.
    EXPECT_EQ(cam.transform().position(), stays);
}

TEST(FollowCameraTest, SettlesBehindAStoppedBusAndKeepsOutOfWalls) {
    ManagerFixture f;
    f.manager->SelectVehicle(0);
    GameObject* bus = f.buses[0];
    GameObject& cam = f.camera->gameObject();
    f.camera->distance = 12;
    f.l.run(2);
    auto flat = [](Vec3 v) { return Vec3(v.x, 0, v.z); };
    // Captures by reference and works the value out on every call, so it follows the camera and
    // the bus as they move. -1 means straight behind.
    auto behind = [&] {
        return glm::dot(glm::normalize(flat(cam.transform().position() - bus->transform().position())),
                        bus->transform().forward());
    };
    ASSERT_LT(behind(), -0.95f);

    // Turned side-on while standing (as after a crash): the camera swings back behind it.
    bus->transform().setRotation(quatFromEuler({0, 90, 0}));
    f.l.run(0.1f);
    // A quarter turn leaves the camera beside the bus, with a dot product near 0. Six frames later
    // it may have swung at most 30 degrees, so this fails if it jumps instead of easing.
    EXPECT_GT(behind(), -0.5f);
    f.l.run(4);
    EXPECT_LT(behind(), -0.95f);

    // A wall 6 m behind the bus: the camera comes in front of it instead of looking through it.
    const Vec3 back = -bus->transform().forward();
    GameObject* wall = f.l.w.createObject("Wall");
    wall->setActive(false);
    // Raised by 4 m, half the wall's height of 8, so the wall stands on the road.
    wall->transform().setLocalPosition(bus->transform().position() + back * 6.0f + Vec3(0, 4, 0));
    // Turned like the bus, so the wall's thin 1 m side lies along the line of sight. Its near face
    // is then 6 - 0.5 = 5.5 m back.
    wall->transform().setRotation(bus->transform().rotation());
    wall->addComponent<BoxCollider>()->size = {30, 8, 1};
    wall->setActive(true);
    f.l.run(0.2f);
    const float along = glm::dot(flat(cam.transform().position() - bus->transform().position()), back);
    // A lower limit as well: the camera must be pulled in, but not all the way onto the bus.
    EXPECT_GT(along, 2.0f);
    EXPECT_LT(along, 5.5f) << "the wall's near face is 5.5 m behind the bus";

    // Once the wall is gone the camera eases back out to its distance.
    wall->setActive(false);
    // Three frames only. A camera that snapped back would already be at 12 m, while one that eases
    // is still under 8.
    f.l.run(0.05f);
    EXPECT_LT(glm::dot(flat(cam.transform().position() - bus->transform().position()), back), 8.0f)
        << "no pop";
    f.l.run(4);
    EXPECT_NEAR(glm::length(flat(cam.transform().position() - bus->transform().position())), 12.0f, 0.3f);

    // Switched off, the camera ignores what is in the way.
    wall->setActive(true);
    f.camera->collide = false;
    f.l.run(0.5f);
    EXPECT_NEAR(glm::length(flat(cam.transform().position() - bus->transform().position())), 12.0f, 0.3f);
}

}  // namespace
