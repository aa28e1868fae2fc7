#pragma once
// On the bus: the stunt-jump sequence. Entering a volume tagged "stunt" switches that volume off
// and, 0.4 s later, puts the game into slow motion (time scale 0.2) with the camera circling the
// bus's pivot and zooming out to `enddistance`; 0.9 s of scaled time later it zooms back in, and
// 1.5 s of scaled time after the slow motion began everything returns to normal.
#include "engine/core/behaviour.hpp"

namespace engine {
class FollowCamera;
}

namespace game {

class StuntJumpScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "StuntJumpScript";
    /// The bus's camera pivot: the follow camera's target during a jump.
    engine::Ref<engine::GameObject> car1com;
    bool istimescale = false;    ///< slow motion requested
    bool iscommove = false;      ///< the pivot keeps turning (never cleared)
    bool isdistance = false;     ///< zooming out
    bool isdistancefar = false;  ///< zooming back in (never cleared)
    /// Follow distances, metres: never closer than the first; zooming out stops at the second.
    float startingdistance = 15;
    float enddistance = 24;

    static constexpr float kSlowMotion = 0.2f;
    static constexpr float kPivotTurn = 200;    ///< degrees per second of scaled time
    static constexpr float kZoomSpeed = 10;     ///< metres per second of scaled time
    static constexpr float kStartDelay = 0.4f;  ///< scaled seconds from the volume to the slow motion
    static constexpr float kZoomOutTime = 0.9f;
    static constexpr float kSlowTime = 1.5f;

    void comMoveStunt();
    void timescalehalf();
    void stuntbreak();
    void DistanceHandler();

    void start() override;
    void update() override;
    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<StuntJumpScript>& t);

  private:
    engine::FollowCamera* camera() const;
};

}  // namespace game
