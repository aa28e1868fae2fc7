// The self-running presentation behaviours, checked through the objects they move and switch.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/navigation/virtual_joystick.hpp"
#include "engine/render/render_components.hpp"
#include "game/effects/Arrow.hpp"
#include "game/effects/BillBoard.hpp"
#include "game/effects/CameraFollowExample.hpp"
#include "game/effects/CarPointerScript.hpp"
#include "game/effects/FlameAnimation.hpp"
#include "game/effects/LensFlayerHandlerScript.hpp"
#include "game/effects/RotationScript.hpp"
#include "game/effects/buttonRotate.hpp"
#include "game/effects/slowmotiontest.hpp"
#include "game/effects/testanimator.hpp"
#include "tests/game/game_test_support.hpp"

namespace {

using engine::Vec3;
using testing_support::GameWorld;

// Builds small scenes by hand, runs frames and checks each presentation behaviour by what it does
// to transforms, lights, images, cameras or the time scale. The usual order is to make the
// objects, add the behaviour, set its fields and only then run a frame, because the behaviours
// start in the first frame. Timed tests therefore take their zero point after that frame.
// Rotations are compared as quaternions, since different Euler angles can describe the same turn.
struct EffectsWorld : GameWorld {
    EffectsWorld() { load("Test"); }
    engine::GameObject* make(const std::string& name, engine::GameObject* parent = nullptr) {
        return world.createObject(name, parent);
    }
    // Turns a component pointer into the Ref that the behaviours' fields hold, with the type
    // deduced from the argument.
    template <class T>
    static engine::Ref<T> ref(T* c) {
        return engine::refTo(c);
    }
};

/// Same orientation, whichever Euler angles describe it.
bool sameRotation(const engine::Quat& a, const engine::Quat& b) { return std::abs(glm::dot(a, b)) > 0.9999f; }

TEST(LensFlayerHandlerScript, DoubleFlashesBlueThenRedNeverBoth) {
    EffectsWorld w;
    auto* car = w.make("PoliceCar");
    auto* blue = w.make("BlueLight", car)->addComponent<engine::render::Glow>();
    auto* red = w.make("RedLight", car)->addComponent<engine::render::Glow>();
    red->setEnabled(false);  // the scene starts with red dark
    auto* lights = car->addComponent<game::LensFlayerHandlerScript>();
    lights->car1BL = w.ref(blue);
    lights->car1RL = w.ref(red);

    // 0.4 falls in the dark gap between the colours. 1.05 and 2.55 are 0.05 and 0.55 with whole
    // seconds added, and expect the same lights.
    struct Sample {
        float at;
        bool blue, red;
    } samples[] = {{0.05f, true, false}, {0.25f, true, false}, {0.4f, false, false}, {0.55f, false, true},
                   {0.75f, false, true}, {1.05f, true, false}, {2.55f, false, true}};
    const float dt = 1.f / 60;
    w.frames(1, dt);  // the lights start in this frame
    const double t0 = w.world.time().time;
    size_t next = 0;
    for (int i = 0; i < 200; ++i) {
        w.frames(1, dt);
        double t = w.world.time().time - t0;
        // Checked in every frame and not only at the samples, so a brief overlap at a colour
        // change is caught too.
        ASSERT_FALSE(blue->enabled() && red->enabled()) << "both lit at " << t;
        // Half a frame of slack absorbs rounding in the summed time: the sample at 0.05 s is due
        // on the third frame, even if the clock then reads slightly less.
        if (next < std::size(samples) && t >= samples[next].at - dt / 2) {
            EXPECT_EQ(blue->enabled(), samples[next].blue) << samples[next].at;
            EXPECT_EQ(red->enabled(), samples[next].red) << samples[next].at;
            ++next;
        }
    }
    // Proves that the loop reached every sample; 200 frames are about 3.3 s and the last sample is
    // at 2.55 s.
    EXPECT_EQ(next, std::size(samples));
}

TEST(FlameAnimation, HiddenForOneStepOfEveryCycleThenFourPicturesInOrder) {
    EffectsWorld w;
    auto* hud = w.make("NitroFlame");
    auto* image = hud->addComponent<engine::Image>();
    auto* flame = hud->addComponent<game::FlameAnimation>();
    flame->flame1 = "flame_1";
    flame->flame2 = "flame_2";
    flame->flame3 = "flame_3";
    flame->flame4 = "flame_4";
    flame->Flame = w.ref(image);
    flame->time = 1.f;  // start() puts it back to 0.03

    // Six frames fit in one step of 0.03 s, so a step's length can be measured to within one
    // frame.
    const float dt = 0.005f;
    w.frames(1, dt);
    EXPECT_FLOAT_EQ(flame->time, 0.03f);
    // Runs of equal state after the start: what is on screen and for how long.
    std::vector<std::pair<std::string, float>> runs;
    for (int i = 0; i < int(0.9f / dt); ++i) {
        // A disabled image may still hold the name of a picture, so the enabled flag decides
        // first.
        std::string shown = image->enabled() ? image->sprite : "hidden";
        // Samples with the same state are merged into one run, whose length grows by dt with each
        // sample.
        if (runs.empty() || runs.back().first != shown) runs.push_back({shown, 0.f});
        runs.back().second += dt;
        w.frames(1, dt);
    }
    runs.erase(runs.begin());  // the first step began before sampling
    runs.pop_back();           // and the last is cut off
    const std::vector<std::string> cycle = {"hidden", "flame_1", "flame_2", "flame_3", "flame_4"};
    // Sampling may begin anywhere in the cycle, so the first whole run fixes the place from which
    // the order is followed.
    size_t at = std::find(cycle.begin(), cycle.end(), runs.front().first) - cycle.begin();
    // A picture that is not in the list gives the index 5 and stops the test here.
    ASSERT_LT(at, cycle.size());
    // 0.9 s holds 30 steps of 0.03 s. Even if each took a frame longer, 0.035 s, about 25 would
    // fit, which leaves more than 20 after both ends are cut.
    ASSERT_GE(runs.size(), 20u);
    for (auto& [shown, seconds] : runs) {
        EXPECT_EQ(shown, cycle[at % cycle.size()]);
        EXPECT_NEAR(seconds, 0.03f, dt + 1e-4f) << shown;
        ++at;
    }
}

TEST(CarPointerScript, FollowsTheSelectedBusAtItsOwnHeight) {
    struct Case {
        int selectedBus;  // 0: key absent
        int child;
    } cases[] = {{0, 0}, {1, 0}, {3, 2}};
    for (auto& c : cases) {
        EffectsWorld w;
        // With 0 the key is never written, which tests the default: the first bus.
        if (c.selectedBus) w.prefs->setInt("SelectedBus", c.selectedBus);
        auto* cars = w.make("Cars");
        // The buses stand 10 apart in x, so following the wrong one would show.
        for (int i = 0; i < 3; ++i)
            w.make("Bus" + std::to_string(i + 1), cars)->transform().setPosition({10.f * i, 0, 5});
        auto* pointer = w.make("Pointer");
        pointer->transform().setPosition({0, 6, 0});
        pointer->transform().setEulerAngles({20, 0, 0});
        pointer->addComponent<game::CarPointerScript>();
        // The script starts while the bus is still at its first place. Moving the bus afterwards
        // shows that it is followed in each frame and not just read once.
        w.frames(1);

        // The stored number counts from 1 and the children from 0, so SelectedBus 3 is child 2.
        auto* bus = cars->child(c.child);
        bus->transform().setPosition({-4, 3.5f, 40});  // uphill
        bus->transform().setEulerAngles({-8, 135, 0});
        w.frames(1);
        auto p = pointer->transform().position();
        EXPECT_FLOAT_EQ(p.x, -4) << c.selectedBus;
        // The pointer keeps its own height of 6; the bus's 3.5 is not taken over.
        EXPECT_FLOAT_EQ(p.y, 6);
        EXPECT_FLOAT_EQ(p.z, 40);
        // The tilt of 20 is the pointer's own, the heading of 135 comes from the bus, and the 90
        // about z is set by the script. The bus's pitch of -8 must not appear.
        EXPECT_TRUE(sameRotation(pointer->transform().rotation(), engine::quatFromEuler({20, 135, 90})));
    }
}

TEST(CarPointerScript, WithoutTheBusItStaysPut) {
    EffectsWorld w;
    w.prefs->setInt("SelectedBus", 9);
    // Cars has no children, so bus 9 cannot be found and the pointer has nothing to follow.
    w.make("Cars");
    auto* pointer = w.make("Pointer");
    pointer->transform().setPosition({1, 2, 3});
    pointer->addComponent<game::CarPointerScript>();
    w.frames(3);
    EXPECT_EQ(pointer->transform().position(), Vec3(1, 2, 3));
}

TEST(Spinners, TurnAtHalfSpeedUnderHalfTimeScale) {
    // Each spinner measured over one second of unscaled time at both time scales.
    struct Case {
        const char* what;
        // Builds the spinner in the given world and returns a function that reads how far it has
        // turned or moved so far.
        std::function<std::function<float()>(EffectsWorld&)> make;  // returns a reading
        float perSecond;                                            // at time scale 1
    } cases[] = {
        {"RotationScript y",
         [](EffectsWorld& w) -> std::function<float()> {
             auto* g = w.make("Pickup");
             auto* r = g->addComponent<game::RotationScript>();
             r->RotateFactor = {0, 1, 0};
             // The total and the last rotation are held by shared pointers, because they must
             // outlive this setup function and stay common to all copies of the returned one.
             auto accum = std::make_shared<float>(0.f);
             auto last = std::make_shared<engine::Quat>(g->transform().rotation());
             return [g, accum, last] {
                 // Angle turned since the last reading, about world up.
                 auto q = g->transform().rotation() * glm::inverse(*last);
                 *last = g->transform().rotation();
                 *accum += glm::degrees(glm::angle(q)) * (glm::axis(q).y < 0 ? -1.f : 1.f);
                 return *accum;
             };
         },
         50.f},
        {"buttonRotate z",
         [](EffectsWorld& w) -> std::function<float()> {
             auto* g = w.make("Icon");
             g->addComponent<game::buttonRotate>();
             auto accum = std::make_shared<float>(0.f);
             auto last = std::make_shared<engine::Quat>(g->transform().localRotation());
             return [g, accum, last] {
                 // With the inverse on the left the turn is measured about the icon's own axis;
                 // the pickup above has it on the right, for the world axis.
                 auto q = glm::inverse(*last) * g->transform().localRotation();
                 *last = g->transform().localRotation();
                 *accum += glm::degrees(glm::angle(q)) * (glm::axis(q).z < 0 ? -1.f : 1.f);
                 // At 1000 degrees per second the icon makes almost three turns in a second, so
                 // the small turns have to be summed; start and end angles alone would lose the
                 // whole turns.
                 return *accum;
             };
         },
         1000.f},
        {"Arrow offset",
         [](EffectsWorld& w) -> std::function<float()> {
             auto* quad = w.make("ArrowQuad");
             auto* r = quad->addComponent<engine::render::MeshRenderer>();
             r->mesh = "arrow";
             auto* a = w.make("Arrow")->addComponent<game::Arrow>();
             // Only the object is given; the script finds the renderer on it by itself.
             a->quadObject = quad->ref();
             // The offset the renderer draws with, along the texture's horizontal axis only.
             return [r] {
                 // The check sits in the reading, so it is made for every frame sampled.
                 EXPECT_EQ(r->textureOffset.y, 0.f);
                 return r->textureOffset.x;
             };
         },
         -0.5f},
    };
    for (float scale : {1.f, 0.5f}) {
        for (auto& c : cases) {
            EffectsWorld w;
            auto read = c.make(w);
            // The spinners start at normal speed, before the time scale is changed.
            w.frames(2);
            w.world.time().timeScale = scale;
            // The first reading takes in the turn made during the two warm-up frames. The others
            // add nothing, as no frame runs between them, so the last is a settled baseline.
            float before = 0;
            // Sample every frame so that no turn of more than 180 degrees hides between readings.
            for (int i = 0; i < 3; ++i) before = read();
            for (int i = 0; i < 60; ++i) {
                w.frames(1);
                read();
            }
            // The slack is 2% of the full-speed value, a little more than one frame in 60.
            // buttonRotate at half scale must give 500, give or take 20.
            EXPECT_NEAR(read() - before, c.perSecond * scale, std::abs(c.perSecond) * 0.02f)
                << c.what << " at " << scale;
        }
    }
}

TEST(slowmotiontest, HalvesNormalSpeedAndLeavesAPauseAlone) {
    EffectsWorld w;
    // Neither normal speed nor a pause, so reaching 0.5 shows that the first frame sets the speed
    // by itself.
    w.world.time().timeScale = 0.2f;
    w.make("SlowMotion")->addComponent<game::slowmotiontest>();
    struct Step {
        float set;  // < 0: leave as is
        float after;
    } steps[] = {{-1, 0.5f}, {0.f, 0.f}, {-1, 0.f}, {1.f, 0.5f}, {0.8f, 0.8f}};
    // The time scale carries over from step to step, so their order matters: the pause set in the
    // second must survive the third. Once running, only 1 is turned into 0.5, and 0.8 is left
    // alone.
    for (auto& s : steps) {
        if (s.set >= 0) w.world.time().timeScale = s.set;  // pause, resume, ...
        w.frames(1);
        EXPECT_FLOAT_EQ(w.world.time().timeScale, s.after) << s.set;
    }
}

TEST(testanimator, PlaysTheAnimatorAtFifteenPercent) {
    EffectsWorld w;
    auto* g = w.make("Dancer");
    auto* anim = g->addComponent<engine::render::Animator>();
    g->addComponent<game::testanimator>();
    w.frames(1);
    EXPECT_FLOAT_EQ(anim->speed, 0.15f);
}

TEST(BillBoard, TakesTheMainCameraRotation) {
    EffectsWorld w;
    auto* low = w.make("SideCamera");
    // The side camera is made first but has the lower depth, so picking the first camera instead
    // of the one with the highest depth would fail.
    low->addComponent<engine::render::Camera>()->depth = -1;
    low->transform().setEulerAngles({0, 90, 0});
    auto* main = w.make("MainCamera");
    main->addComponent<engine::render::Camera>()->depth = 2;
    main->transform().setEulerAngles({15, 200, 0});
    auto* sign = w.make("Sign");
    sign->addComponent<game::BillBoard>();
    w.frames(1);
    EXPECT_TRUE(sameRotation(sign->transform().rotation(), main->transform().rotation()));
}

TEST(CameraFollowExample, StickOrbitsThePivot) {
    EffectsWorld w;
    auto* pivot = w.make("Pivot");
    auto* cam = w.make("OrbitCamera", pivot);
    cam->transform().setLocalPosition({0, 0, -10});
    auto* stickObject = w.make("Stick");
    auto* stick = stickObject->addComponent<engine::VirtualJoystick>();
    stick->setEnabled(false);  // hold the deflection the test sets
    auto* orbit = cam->addComponent<game::CameraFollowExample>();
    orbit->RotationSpeed = 90;
    w.frames(1);
    // The pivot is not wired by hand; the script takes it from its parent in the first frame.
    EXPECT_EQ(orbit->_parentTransformCache.get(), pivot);

    stick->Horizontal = 1;  // full right for one second: a quarter turn about world up
    w.run(1.f);
    EXPECT_NEAR(cam->transform().position().x, 0, 0.2f);  // nothing happens without a wired stick
    // The stick is wired long after the start, so the script has to look at this field while
    // running.
    orbit->RotateJoystick = w.ref(stick);
    w.run(1.f);
    // 90 degrees per second for one second takes the camera from (0, 0, -10) to (-10, 0, 0).
    EXPECT_NEAR(cam->transform().position().x, -10, 0.3f);
    EXPECT_NEAR(cam->transform().position().z, 0, 0.3f);
    stick->Horizontal = 0;
    stick->Vertical = 1;  // positive Vertical tilts about the pivot's own x axis by a negative angle
    w.run(0.5f);
    // Half a second at 90 degrees per second is 45 degrees, and 10 * sin 45 is about 7.07, so the
    // camera ends that far below the pivot.
    EXPECT_NEAR(cam->transform().position().y, -10 * std::sin(glm::radians(45.f)), 0.3f);
}

}  // namespace
