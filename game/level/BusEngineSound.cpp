#include "game/level/BusEngineSound.hpp"

#include <algorithm>
#include <cmath>

#include "engine/physics/vehicle_controller.hpp"

namespace game {

namespace {
constexpr float kTickSeconds = 0.36f;   // the relay: on and off about 1.4 times a second
constexpr float kIndicatorSpeed = 9.f;  // m/s: above this a turn is a bend, not a turning
constexpr float kRevBlend = 6.f;        // 1/s: how fast the revs follow the road speed
}  // namespace

void BusEngineSound::start() {
    if (auto* e = engineSound.get()) engineVolume_ = e->volume;
    if (auto* t = tyreSound.get()) tyreVolume_ = t->volume;
}

void BusEngineSound::update() {
    auto* v = gameObject().getComponent<engine::VehicleController>();
    if (!v || !v->isOn()) return;
    const float dt = time().deltaTime;
    const float speed = v->speed();
    engineNote(std::abs(speed), std::abs(v->throttleInput), dt);
    tyres(v->tyreSlide(), std::abs(speed), v->brakeInput);
    indicator(v->steerInput, std::abs(speed), dt);
}

void BusEngineSound::engineNote(float speed, float throttle, float dt) {
    const int gears = int(gearRpmPerMs.size());
    if (gears == 0) return;
    gear_ = std::clamp(gear_, 1, gears);
    // Change up when the revs pass the change-up point, down when they fall under the change-down
    // point (each gear's ranges overlap, so the box never hunts between two).
    while (gear_ < gears && speed * gearRpmPerMs[gear_ - 1] > upshiftRpm) ++gear_;
    while (gear_ > 1 && speed * gearRpmPerMs[gear_ - 1] < downshiftRpm) --gear_;
    // Under throttle the engine never drops below a fast idle: pulling away it revs against the
    // slipping clutch until the road speed takes over.
    const float target =
        std::max(speed * gearRpmPerMs[gear_ - 1], idleRpm + 350.f * std::clamp(throttle, 0.f, 1.f));
    const float k = std::clamp(kRevBlend * dt, 0.f, 1.f);
    // A gear change drops the revs at once; otherwise they follow the road smoothly.
    rpm_ = target < rpm_ - 250 ? target : rpm_ + (target - rpm_) * k;
    if (auto* e = engineSound.get()) {
        e->pitch = rpm_ / clipRpm;
        e->volume = engineVolume_ * (0.45f + 0.55f * std::clamp(throttle, 0.f, 1.f));
    }
}

void BusEngineSound::tyres(float slide, float speed, float brake) {
    auto* t = tyreSound.get();
    if (!t) return;
    float loud = std::clamp(slide * 1.6f - 0.4f, 0.f, 1.f);
    if (brake > 0.8f && speed > 6.f) loud = std::max(loud, 0.45f);  // hard braking at speed
    if (speed < 2.f) loud = 0;
    t->volume = tyreVolume_ * loud;
    t->pitch = 0.9f + 0.2f * std::clamp(speed / 15.f, 0.f, 1.f);
    if (loud > 0.02f && !t->isPlaying())
        t->Play();
    else if (loud <= 0.02f && t->isPlaying())
        t->Stop();
}

void BusEngineSound::indicator(float steer, float speed, float dt) {
    if (std::abs(steer) < 0.35f || speed > kIndicatorSpeed) {
        tickTimer_ = 0;
        return;
    }
    tickTimer_ -= dt;
    if (tickTimer_ > 0) return;
    tickTimer_ += kTickSeconds;
    if (tickTimer_ < 0) tickTimer_ = kTickSeconds;
    if (auto* s = indicatorSound.get()) s->Play();
}

void BusEngineSound::Reflect(engine::TypeBuilder<BusEngineSound>& t) {
    t.field("engineSound", &BusEngineSound::engineSound)
        .field("tyreSound", &BusEngineSound::tyreSound)
        .field("indicatorSound", &BusEngineSound::indicatorSound)
        .field("idleRpm", &BusEngineSound::idleRpm)
        .field("upshiftRpm", &BusEngineSound::upshiftRpm)
        .field("downshiftRpm", &BusEngineSound::downshiftRpm)
        .field("gearRpmPerMs", &BusEngineSound::gearRpmPerMs)
        .field("clipRpm", &BusEngineSound::clipRpm)
        .validate([](const BusEngineSound& s) -> std::string {
            if (s.gearRpmPerMs.empty()) return "gearRpmPerMs needs at least one gear";
            for (std::size_t i = 0; i < s.gearRpmPerMs.size(); ++i)
                if (!(s.gearRpmPerMs[i] > 0) || (i > 0 && !(s.gearRpmPerMs[i] < s.gearRpmPerMs[i - 1])))
                    return "gearRpmPerMs must be positive and fall from gear to gear";
            if (!(s.idleRpm > 0) || !(s.downshiftRpm < s.upshiftRpm) || !(s.clipRpm > 0))
                return "idleRpm and clipRpm must be positive and downshiftRpm under upshiftRpm";
            return {};
        });
}

}  // namespace game
