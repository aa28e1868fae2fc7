#pragma once
// The replay controls of a level scene: "Watch replay" on the complete dialog, and the panel shown
// while a replay plays (pause, 1x/2x/4x, follow or orbit camera, leave).
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class ReplayViewer : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ReplayViewer";
    engine::Ref<engine::GameObject> Panel;        ///< shown by the keeper while a replay plays
    engine::Ref<engine::Text> StatusText;         ///< "Replay  1x  follow"
    engine::Ref<engine::Text> MessageText;        ///< why a replay could not be played
    engine::Ref<engine::GameObject> WatchButton;  ///< on the complete dialog, when a replay exists

    void WatchReplayClicked();
    void PauseClicked();
    void SpeedClicked(int framesPerTick);
    void CameraClicked();
    void ExitClicked();

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<ReplayViewer>& t);

  private:
    bool watchShown_ = false;
};

}  // namespace game
