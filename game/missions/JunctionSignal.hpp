#pragma once
// Traffic lights over a junction of two streets. The north-south and the east-west approaches
// take turns: green for `greenSeconds`, amber for `amberSeconds`, then red while both stand at
// red for `clearSeconds` and the other way has its turn. `offset` shifts the cycle so that
// neighbouring junctions do not change together. Times are scaled seconds since the level began.
//
// Ambient cars (TrafficDriver) stop at the line unless their way shows green. The bus may run a
// red: nothing is charged and the clock is untouched, but the caption "RedLightCaption" is shown
// for a few seconds.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class JunctionSignal : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "JunctionSignal";
    enum class Light { Green, Amber, Red };

    float greenSeconds = 8;
    float amberSeconds = 2;
    float clearSeconds = 1;
    float offset = 0;
    /// Half the junction's width (m): the bus has entered it once inside this square.
    float halfWidth = 7;
    /// How far from the junction's centre a car's front waits (m): the stop line.
    float stopLine = 9;
    engine::Ref<engine::render::Glow> nsRed, nsAmber, nsGreen, ewRed, ewAmber, ewGreen;

    /// The light shown to traffic heading along `dir` (its larger horizontal axis decides).
    Light lightFor(const engine::Vec3& dir) const;
    /// Seconds until traffic along `dir` may go again (0 while it shows green): how long a person
    /// crossing that way's street has.
    float secondsUntilGreen(const engine::Vec3& dir) const;
    Light northSouth() const { return light(false); }
    Light eastWest() const { return light(true); }
    /// Times the bus drove into the junction against a red light.
    int redRuns() const { return redRuns_; }

    /// The live signals of the running scene (kept by onEnable and onDisable).
    static const std::vector<JunctionSignal*>& live() { return live_; }

    void onEnable() override;
    void onDisable() override;
    /// A world torn down without disabling its objects first leaves no pointer behind.
    ~JunctionSignal() override;
    void update() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<JunctionSignal>& t);

  private:
    Light light(bool eastWest) const;
    void showLamps();
    static inline std::vector<JunctionSignal*> live_;
    bool busInside_ = false;
    int redRuns_ = 0;
    int shown_ = -1;           // the lamp state last shown
    double captionUntil_ = 0;  // scaled time the warning caption hides again (0: not showing)
};

}  // namespace game
