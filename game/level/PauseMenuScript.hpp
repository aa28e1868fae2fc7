#pragma once
// The pause menu behind the HUD's pause button: resume, restart, home and the choice of control
// scheme (1 = steering wheel, 2 = left/right buttons), stored under "Controls".
#include "engine/core/behaviour.hpp"

namespace game {

class PauseMenuScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PauseMenuScript";
    engine::Ref<engine::GameObject> PauseDialog;
    engine::Ref<engine::GameObject> buttonsTick;
    engine::Ref<engine::GameObject> steeringTick;
    engine::Ref<engine::GameObject> LeftButton;
    engine::Ref<engine::GameObject> RightButton;
    engine::Ref<engine::GameObject> Steering;

    /// True while the pause menu is open; the countdown does not run.
    static inline bool isGamePaused = false;

    void PauseButtonClicked();
    void ResumeButtonClicked();
    void RestartButtonClicked();
    void HomeButtonClicked();
    void ButtonsOptionClicked();
    void SteeringOptionClicked();
    void ShowPauseDailog();
    void HidePauseDialog();

    void start() override;
    /// Losing the window's focus (minimised, another app in front) pauses a running level.
    void update() override;
    /// Pauses a running level as the HUD's pause button does. With the driver on foot that button
    /// is hidden with the rest of the HUD; the level still pauses (focus loss, the back key).
    /// Returns false when nothing was paused (no level running, already paused, a result screen).
    bool PauseRunningLevel();
    static void Reflect(engine::TypeBuilder<PauseMenuScript>& t);
};

}  // namespace game
