#pragma once
// The sounds of a bus while it is the one being driven: the engine's note follows its revs through
// a four-speed gearbox (idling at rest, rising with speed, dropping at each change up, louder
// under throttle), the tyres squeal while they slide or the bus brakes hard at speed, and the
// indicator ticks while the bus turns at town speed. Every sound is an AudioSource the bus
// carries; the player's volume settings apply to them as to any other.
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/core/behaviour.hpp"

namespace game {

class BusEngineSound : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BusEngineSound";
    engine::Ref<engine::AudioSource> engineSound;     // the looping "engine" hum
    engine::Ref<engine::AudioSource> tyreSound;       // the looping "squeal"
    engine::Ref<engine::AudioSource> indicatorSound;  // a "tick"
    float idleRpm = 700;
    float upshiftRpm = 2000;
    float downshiftRpm = 1100;
    /// Engine revolutions per minute for each m/s of road speed, gear by gear (1st first).
    std::vector<float> gearRpmPerMs{260, 150, 95, 65};
    /// The hum's clip is recorded at this engine speed (pitch 1).
    float clipRpm = 800;

    int gear() const { return gear_; }  // 1-based
    float rpm() const { return rpm_; }

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<BusEngineSound>& t);

  private:
    void engineNote(float speed, float throttle, float dt);
    void tyres(float slide, float speed, float brake);
    void indicator(float steer, float speed, float dt);
    int gear_ = 1;
    float rpm_ = 700;
    float engineVolume_ = 1, tyreVolume_ = 1;  // the sources' own volumes, as set in the scene
    float tickTimer_ = 0;
};

}  // namespace game
