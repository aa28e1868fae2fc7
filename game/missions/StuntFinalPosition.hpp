#pragma once
// On the bus: reaching the finish zone (tagged "stuntfinalposition") ends the course with
// success: the clock stops, the camera lets go, the "complete" caption shows, the fail zone
// "stuntfailshow" switches off and the completion screen follows 2.5 s later (1 s here, 1.5 s in
// the level controller). From then on the input stage holds the bus with full left steering and
// the handbrake (`isOver`). Loose barriers (tagged "barrier") fall under physics when hit.
#include "engine/core/behaviour.hpp"
#include "game/state/StuntCourse.hpp"

namespace game {

class StuntFinalPosition : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "StuntFinalPosition";
    /// The course is finished; cleared when a bus carrying this starts (each level load).
    static inline bool& isOver = state::stuntCourseOver;
    engine::Ref<engine::GameObject> completeText;

    static constexpr float kCompleteDelay = 1;  ///< scaled seconds before GameComplete

    void GameComplete();

    void start() override;
    void onTriggerEnter(engine::Component& other) override;
    void onCollisionEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<StuntFinalPosition>& t);
};

}  // namespace game
