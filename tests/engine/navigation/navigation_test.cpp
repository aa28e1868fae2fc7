// Path follower, virtual joystick and joystick walker in a World advanced frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/navigation/joystick_walker.hpp"
#include "engine/navigation/path_follower.hpp"
#include "engine/navigation/virtual_joystick.hpp"
#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/platform/pref_store.hpp"
#include "engine/ui/ui_builder.hpp"
#include "engine/ui/ui_components.hpp"

using namespace engine;

namespace {

// Keeps the tag of whatever enters the trigger, one entry per event, so repeated enters would show
// up as extra entries.
struct Enters : Behaviour {
    static constexpr std::string_view kTypeName = "TestEnters";
    std::vector<std::string> tags;
    void onTriggerEnter(Component& o) override { tags.push_back(o.tag()); }
    static void Reflect(TypeBuilder<Enters>&) {}
};

void run(World& w, float seconds) {
    // Adding a half rounds to the nearest whole frame, so a product just under a whole number does
    // not lose a frame: 0.5 s gives 30.
    int frames = int(seconds * 60 + 0.5f);
    for (int i = 0; i < frames; ++i) w.frame(1.0f / 60);
}

// A traffic car on a straight 100 m path along +z, with its box collider; a car holder on the way.
struct Traffic {
    World w;
    GameObject* car;
    PathFollower* follower;
    GameObject* holder;
    explicit Traffic(bool loop = true, bool enabled = true) {
        holder = w.createObject("Holder");
        holder->transform().setLocalPosition({0, 1, 30});
        // Built while inactive, so the trigger flag, the size and the listener are in place before
        // the collider goes live.
        holder->setActive(false);
        auto* hc = holder->addComponent<BoxCollider>();
        hc->isTrigger = true;
        hc->size = {6, 2, 4};
        holder->addComponent<Enters>();
        holder->setActive(true);

        car = w.createObject("Car");
        car->tag = "trafficstop";
        // The same order matters for the car: its path, speed and loop flag must be set before
        // activation, because the follower picks up its points when it goes live.
        car->setActive(false);
        car->addComponent<BoxCollider>()->size = {1.8f, 1.4f, 4};
        follower = car->addComponent<PathFollower>();
        follower->points = {{0, 1, 0}, {0, 1, 100}};
        follower->speed = 10;
        follower->loop = loop;
        // With false the follower stays off even when the car becomes active, which leaves the
        // start of the walk to a later setEnabled.
        follower->setEnabled(enabled);
        car->setActive(true);
    }
    float z() const { return car->transform().position().z; }
};

TEST(PathFollowerTest, CarStopsOnPauseAndResumesKeepingTheWaitingFlag) {
    Traffic t;
    run(t.w, 1);
    EXPECT_NEAR(t.z(), 10.0f, 1.2f);  // the walk begins with the first fixed step after start
    // Pause both sets the waiting flag and halts the car, and Resume undoes both. The Movement
    // variants further down leave the flag to the caller.
    t.follower->Pause();
    EXPECT_TRUE(t.follower->isWaiting);
    float held = t.z();
    run(t.w, 2);
    EXPECT_FLOAT_EQ(t.z(), held);
    EXPECT_TRUE(t.follower->isWaiting) << "the flag stays set while paused";
    t.follower->Resume();
    EXPECT_FALSE(t.follower->isWaiting);
    run(t.w, 1);
    // The tolerance is tighter than for the first second, as the follower is already running and
    // has no start delay.
    EXPECT_NEAR(t.z(), held + 10.0f, 0.4f);

    // A car holder sets the flag and halts the movement itself; the flag alone moves nothing.
    t.follower->isWaiting = true;
    t.follower->PauseMovement();
    held = t.z();
    run(t.w, 0.5f);
    EXPECT_FLOAT_EQ(t.z(), held);
    t.follower->isWaiting = false;
    t.follower->ResumeMovement();
    run(t.w, 0.5f);
    // Half a second at 10 m/s is 5 m, and the limit of 4 leaves room for the fixed steps to fall
    // differently.
    EXPECT_GT(t.z(), held + 4.0f);
}

TEST(PathFollowerTest, TheCarMovesAsAKinematicBodyThatTriggersSee) {
    Traffic t;
    auto* rb = t.car->getComponent<Rigidbody>();
    ASSERT_NE(rb, nullptr) << "a walking collider gets a kinematic body";
    EXPECT_TRUE(rb->isKinematic);
    // The holder's box covers z 28 to 32 and the car reaches 2 m ahead of its centre, so they
    // touch near z = 26, after about 2.6 s. Four seconds take the car through and out again, and a
    // single entry must remain.
    run(t.w, 4);
    EXPECT_EQ(t.holder->getComponent<Enters>()->tags, (std::vector<std::string>{"trafficstop"}));
    // The body is moved by the follower, yet it must report the speed of that movement to others
    // that read it.
    EXPECT_NEAR(rb->velocity().z, 10.0f, 0.5f);
}

TEST(PathFollowerTest, EndsOrLoopsAtTheLastPoint) {
    struct Case {
        bool loop;
        float after12s;  // z after 12 s at 10 m/s on the 100 m path
    };
    for (Case c : {Case{false, 100.0f}, Case{true, 80.0f}}) {
        Traffic t(c.loop);
        run(t.w, 12);
        // Looping heads back to the first point: 100 m out, then 20 m of the way back.
        EXPECT_NEAR(t.z(), c.after12s, 1.2f) << "loop " << c.loop;
        // A looping follower never reports that it has finished, even after passing its last
        // point.
        EXPECT_EQ(t.follower->finished(), !c.loop);
    }
}

TEST(PathFollowerTest, EnablingStartsTheWalk) {
    // The car is active but its follower is off, so the first second must leave it at the start.
    Traffic t(true, false);
    run(t.w, 1);
    EXPECT_FLOAT_EQ(t.z(), 0.0f);
    t.follower->setEnabled(true);
    run(t.w, 1);
    EXPECT_NEAR(t.z(), 10.0f, 1.2f);
}

TEST(PathFollowerTest, PathPointsComeFromTheChildrenOfThePathObject) {
    World w;
    GameObject* path = w.createObject("Path");
    for (float z : {5.0f, 10.0f}) w.createObject("P", path)->transform().setLocalPosition({0, 0, z});
    GameObject* walker = w.createObject("Walker");
    walker->setActive(false);
    auto* f = walker->addComponent<PathFollower>();
    // The path is given as an object instead of a list of points. It is assigned while the walker
    // is inactive, since the points are collected on activation, as the check before the first
    // frame shows.
    f->path = path->ref();
    f->speed = 2;
    f->loop = false;
    walker->setActive(true);
    EXPECT_EQ(f->waypoints().size(), 2u);
    // Eight seconds at 2 m/s allow 16 m, more than the 10 m to the last child.
    run(w, 8);
    EXPECT_TRUE(f->finished());
    // The narrow tolerance shows that the walker stops on the last point and does not overshoot by
    // part of a step.
    EXPECT_NEAR(walker->transform().position().z, 10.0f, 1e-4f);
}

TEST(PathFollowerTest, APathWithoutPointsIsASceneError) {
    // Validation needs no world or object. It returns a message for a bad setting and an empty
    // string when the follower is acceptable.
    PathFollower f;
    EXPECT_NE(typeOf<PathFollower>().validate(f).find("no points"), std::string::npos);
    // A single point is enough to pass, so from here on only the negative speed can cause a
    // message.
    f.points = {{0, 0, 0}};
    EXPECT_TRUE(typeOf<PathFollower>().validate(f).empty());
    f.speed = -1;
    EXPECT_FALSE(typeOf<PathFollower>().validate(f).empty());
}

// Sets up a world with a canvas, one joystick and a preference store in memory, so what the stick
// writes can be read back without touching stored settings.
struct Stick {
    World w;
    std::unique_ptr<PrefStore> prefs = PrefStore::openInMemory();
    VirtualJoystick* stick;
    Stick() {
        // The world gets a plain pointer, and this struct keeps ownership of the store.
        w.services.prefs = prefs.get();
        GameObject* canvas = w.createObject("Canvas");
        canvas->addComponent<Canvas>();
        ui::place(canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0});
        // Bottom-left corner: area (40, 380) .. (340, 680).
        GameObject* go = ui::uiObject(w, "Joystick", canvas, {0, 1}, {0, 1}, {40, -40}, {300, 300});
        go->getComponent<RectTransform>()->pivot = {0, 1};
        stick = go->addComponent<VirtualJoystick>();
        // Full deflection is reached 100 units from the centre, so a drag of 50 gives 0.5.
        stick->radius = 100;
    }
    void pointer(PointerEvent::Phase phase, Vec2 at) {
        // The event is only queued here. The frame that follows delivers it, so the axes can be
        // read as soon as this returns.
        w.input().queuePointer({phase, 0, at});
        w.frame(1.0f / 60);
    }
};

TEST(VirtualJoystickTest, DragInsideItsAreaDeflectsTheAxesAndWritesThePrefs) {
    Stick s;
    // The centre of the area, halfway between (40, 380) and (340, 680). Screen y grows downwards,
    // so a smaller y in the drag gives a positive vertical axis.
    s.pointer(PointerEvent::Phase::Down, {190, 530});
    s.pointer(PointerEvent::Phase::Drag, {240, 480});  // 50 right, 50 up
    EXPECT_NEAR(s.stick->GetAxis("Horizontal"), 0.5f, 1e-5f);
    EXPECT_NEAR(s.stick->GetAxis("Vertical"), 0.5f, 1e-5f);
    EXPECT_NEAR(s.prefs->getFloat("JoyStickValX"), 0.5f, 1e-5f);
    EXPECT_NEAR(s.prefs->getFloat("JoyStickValY"), 0.5f, 1e-5f);
    // 300 units below the centre is three times the radius, and the axis must still stop at -1.
    s.pointer(PointerEvent::Phase::Drag, {190, 830});  // far down: clamped to the rim
    EXPECT_NEAR(s.stick->Vertical, -1.0f, 1e-5f);
    EXPECT_NEAR(s.stick->Horizontal, 0.0f, 1e-5f);
    s.pointer(PointerEvent::Phase::Up, {190, 830});
    EXPECT_EQ(s.stick->Horizontal, 0.0f);
    EXPECT_EQ(s.stick->Vertical, 0.0f);
    // The fallback of 7 tells a stored zero from a missing key, so this proves that the release
    // was written.
    EXPECT_EQ(s.prefs->getFloat("JoyStickValY", 7), 0.0f);
    // An axis name the stick does not know reads as zero.
    EXPECT_EQ(s.stick->GetAxis("Jump"), 0.0f);

    // A drag that starts outside the area is not the stick's.
    s.pointer(PointerEvent::Phase::Down, {900, 300});
    s.pointer(PointerEvent::Phase::Drag, {1000, 200});
    EXPECT_EQ(s.stick->Horizontal, 0.0f);
}

TEST(VirtualJoystickTest, KeysDriveTheAxes) {
    struct Case {
        Key key;
        float h, v;
    };
    for (Case c : {Case{Key::W, 0, 1}, Case{Key::S, 0, -1}, Case{Key::A, -1, 0}, Case{Key::Right, 1, 0}}) {
        // A new world for each key, so no held key or stored value carries over from the previous
        // case.
        Stick s;
        s.w.input().queueKeyDown(c.key);
        s.w.frame(1.0f / 60);
        EXPECT_EQ(s.stick->Horizontal, c.h);
        EXPECT_EQ(s.stick->Vertical, c.v);
        // The fallback of 9 matches none of the expected values, so the vertical keys must store a
        // zero for the horizontal axis.
        EXPECT_EQ(s.prefs->getFloat("JoyStickValX", 9), c.h);
        s.w.input().queueKeyUp(c.key);
        s.w.frame(1.0f / 60);
        EXPECT_EQ(s.stick->Horizontal, 0.0f);
        EXPECT_EQ(s.stick->Vertical, 0.0f);
    }
}

TEST(JoystickWalkerTest, WalksRelativeToTheCamera) {
    Stick s;
    GameObject* cam = s.w.createObject("Camera");
    cam->transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0)));  // looking along +x
    GameObject* walker = s.w.createObject("Walker");
    auto* wk = walker->addComponent<JoystickWalker>();
    // The walker turns the stick's axes by this object's rotation, so the same key leads to
    // different world directions as the camera turns.
    wk->view = cam->ref();
    wk->speed = 2;
    s.w.input().queueKeyDown(Key::W);  // away from the camera: +x
    run(s.w, 1);
    EXPECT_NEAR(walker->transform().position().x, 2.0f, 0.1f);
    EXPECT_NEAR(walker->transform().position().z, 0.0f, 1e-4f);
    // W is released before D is pressed, otherwise both axes would be deflected and the walk would
    // be diagonal.
    s.w.input().queueKeyUp(Key::W);
    s.w.input().queueKeyDown(Key::D);  // the camera's right: -z when looking along +x
    run(s.w, 1);
    // Only z is checked here. The second at 2 m/s along the camera's right starts from z = 0,
    // since the first walk ran along x.
    EXPECT_NEAR(walker->transform().position().z, -2.0f, 0.1f);
    EXPECT_NEAR(glm::dot(walker->transform().forward(), Vec3(0, 0, -1)), 1.0f, 1e-3f)
        << "faces where it walks";
}

}  // namespace
