// The bus's sounds: the engine's note through the gears, the horn, the indicator, squealing tyres.
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/BusEngineSound.hpp"
#include "game/level/VehicleStandardInput.hpp"
#include "tests/game/level/level_test_support.hpp"

using testing_support::LevelWorld;

namespace {

// A level under way with its objective dialog dismissed, and direct handles to the driven bus and
// its input. The level has to start with a current vehicle, since the constructor takes the bus
// from it.
struct Driving : LevelWorld {
    engine::GameObject* bus = nullptr;
    game::VehicleStandardInput* input = nullptr;
    explicit Driving(int level = 1) {
        prefs->setInt("SelectedMode", 2);
        prefs->setInt("CurrentLevel", level);
        load("Level" + std::to_string(level));
        // Half a second for the dialog to come up: click() fails unless a usable button is bound
        // to the operation.
        run(0.5f);
        click("ObjectiveDialogScript.OkButtonClicked");
        auto* m = world.findObjectOfType<engine::VehicleManager>();
        bus = &m->currentVehicle()->gameObject();
        input = &instance<game::VehicleStandardInput>();
    }
    /// Puts the bus at the south end of the long north-south street at x = 420, facing north:
    /// 770 m of straight road.
    void onTheLongStreet() {
        bus->transform().setPosition({416.5f, 0.05f, -60});
        bus->transform().setEulerAngles({0, 0, 0});
        // A dynamic body would carry its old speed over to the new place; a kinematic one is left
        // alone.
        if (auto* rb = bus->getComponent<engine::Rigidbody>(); rb && !rb->isKinematic)
            rb->setVelocity({0, 0, 0});
        run(1);
    }
    engine::AudioSource& source(const char* child) {
        return *bus->find(child)->getComponent<engine::AudioSource>();
    }
};

}  // namespace

TEST(BusSound, EnginePitchRisesWithSpeedAndFallsAtEachGearChange) {
    Driving d;
    d.onTheLongStreet();
    auto& engine = d.source("EngineSound");
    auto& box = *d.bus->getComponent<game::BusEngineSound>();
    ASSERT_TRUE(engine.isPlaying());
    // Taken at rest, before any throttle, as the baseline for the end of the test too.
    const float idle = engine.pitch;
    EXPECT_NEAR(idle, box.idleRpm / box.clipRpm, 0.02f) << "idling at rest";
    const float idleVolume = engine.volume;
    d.input->SetRaceInput(1);
    // What the audio backend is handed every frame: the hum's pitch, with the speed and gear.
    struct Sample {
        float speed, pitch;
        int gear;
    };
    std::vector<Sample> trace;
    // 1800 frames, 30 s of driving, sampled after each one so that neighbouring entries are one
    // frame apart.
    for (int i = 0; i < 60 * 30; ++i) {
        d.frames(1);
        trace.push_back({d.input->target->speed(), engine.pitch, box.gear()});
    }
    EXPECT_GT(engine.volume, idleVolume * 1.5f) << "louder under load";
    int changes = 0;
    for (std::size_t i = 1; i < trace.size(); ++i) {
        const Sample &a = trace[i - 1], &b = trace[i];
        // An upshift has to cut the pitch by more than 15%, as from 1.0 to below 0.85. Downshifts
        // are not judged, nor are frames in the same gear without a gain in speed or starting at 1
        // m/s or less.
        if (b.gear > a.gear) {
            ++changes;
            EXPECT_LT(b.pitch, a.pitch * 0.85f) << "the note drops at the change into gear " << b.gear;
        } else if (b.gear == a.gear && b.speed > a.speed + 1e-3f && a.speed > 1.f) {
            EXPECT_GE(b.pitch, a.pitch - 1e-4f) << "and climbs again with the speed, at " << b.speed;
        }
    }
    EXPECT_GE(changes, 2) << "from first gear up through the box";
    EXPECT_GT(trace.back().pitch, idle);
    // Easing off and braking: the gears come down again and the engine settles at idle.
    d.input->SetRaceInput(-1);
    while (d.input->target->speed() > 0.2f && d.world.time().time < 80) d.frames(1);
    // The brake is let go at about 0.2 m/s, because held on past standstill it would put the bus
    // into reverse.
    d.input->SetRaceInput(0);
    d.run(2);
    EXPECT_EQ(box.gear(), 1);
    EXPECT_NEAR(engine.pitch, idle, 0.03f);
}

TEST(BusSound, HornFromTheButtonAndTheKey) {
    Driving d;
    auto& horn = d.source("Horn");
    EXPECT_FALSE(horn.isPlaying());
    d.object("HornButton").getComponent<engine::Button>()->pointerDown();
    d.frames(1);
    EXPECT_TRUE(horn.isPlaying());
    // The button is never released here, so the horn has to stop by itself.
    d.run(1.5f);
    EXPECT_FALSE(horn.isPlaying()) << "a short blast";
    d.world.input().queueKeyTap(engine::Key::H);
    d.frames(1);
    EXPECT_TRUE(horn.isPlaying());
}

TEST(BusSound, IndicatorTicksWhileTurningSlowlyAndTyresSquealInAWetTurn) {
    Driving d(44);  // a wet night
    d.onTheLongStreet();
    auto& tick = d.source("Indicator");
    auto& tyres = d.source("TyreSound");
    // Drops the earlier events so the count covers just the two seconds of steering.
    d.mark();
    d.input->SetSteerInput(1);
    d.run(2);
    EXPECT_GE(d.count("audio", {{"object", "Indicator"}, {"action", "play"}}), 4) << "tick, tick";
    d.input->SetSteerInput(0);
    // Half a second for the indicator to stop before the recording is cleared, so a last tick
    // doesn't count.
    d.run(0.5f);
    d.mark();
    d.run(2);
    EXPECT_EQ(d.count("audio", {{"object", "Indicator"}, {"action", "play"}}), 0) << "quiet going straight";
    EXPECT_FALSE(tyres.isPlaying());
    // Up to speed, then full lock on the wet road.
    d.input->SetRaceInput(1);
    while (d.input->target->speed() < 8 && d.world.time().time < 60) d.frames(1);
    d.input->SetSteerInput(1);
    bool squealed = false;
    // Up to 120 frames, about 2 s, looked at one by one, since a squeal may be over before the
    // turn ends.
    for (int i = 0; i < 120 && !squealed; ++i) {
        d.frames(1);
        squealed = tyres.isPlaying() && tyres.volume > 0;
    }
    EXPECT_TRUE(squealed);
    (void)tick;
}
