#pragma once
// The level controller: one per level scene. Holds the HUD hidden until the objective is
// confirmed, runs the countdown, and ends the level as complete (cash, unlock, reward points) or
// failed. Mission objects find it as the single object of its class and call its operations.
#include <string>
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class GameplayScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "GameplayScript";

    /// HUD items switched together. 0 and 1: the steering buttons of scheme 2; 2: the wheel of
    /// scheme 1; an item named "Add" is never shown.
    std::vector<engine::Ref<engine::GameObject>> GameButtons;
    engine::Ref<engine::Text> TimeText;
    float LevelTime = 0;    ///< seconds allowed for the level (scene data)
    float currentTime = 0;  ///< seconds left
    engine::Ref<engine::GameObject> GameCompleteDialog;
    engine::Ref<engine::GameObject> GameFailDialog;
    engine::Ref<engine::Text> RewardText;
    engine::Ref<engine::GameObject> completeText;
    engine::Ref<engine::GameObject> pausedialouge;
    engine::Ref<engine::GameObject> nitrobutton;
    /// The clock advances only while this is set (the objective's OK sets it).
    bool check = false;
    engine::Ref<engine::AudioSource> nitrobuttonsound;
    /// The bus-reset control; a stunt jump switches it off while the bus is in the air.
    engine::Ref<engine::GameObject> resetbutton;
    /// The mission's own controls and panels (door buttons, exit/enter/stop-car buttons, the
    /// walking joystick, or the canvas that holds them), drawn over the level's canvas. They are
    /// switched off for good when the level ends and for the pause (their canvas is drawn over
    /// the pause dialog); resume brings back those that were on when the player paused.
    std::vector<engine::Ref<engine::GameObject>> MissionControls;
    /// The HUD's captions (objects with a text: the route hint, the bay gauge's caption). Each
    /// names a task of the running level, so the controller shows their text only while the
    /// level runs with no dialog of `Dialogs` open; whether a caption's object is on at all is
    /// its mission's business.
    std::vector<engine::Ref<engine::GameObject>> Captions;
    /// Every dialog of the level, the mission's too (objective, pause, results, settings, fine...).
    std::vector<engine::Ref<engine::GameObject>> Dialogs;

    static inline bool isGameStarted = false;
    static inline bool isGameComplete = false;
    /// The live controller; empty once its scene is gone.
    static inline engine::Ref<GameplayScript> instance;

    void HideGameButtons();
    void ShowGameButtons();
    void ShowGameComplete();
    void ShowGameOver();
    void ShowAdGameComplete();
    void ShowAdGamefail();
    void pausebuttonclicked();
    void NitroButtonClickedDown();
    void NitroButtonClickedUp();
    /// Switches every mission control and the nitro button off (level end, pause).
    void HideMissionControls();
    /// After a pause: the mission controls that were on come back; a driver on foot gets the
    /// walker's controls back, not the driving buttons `ShowGameButtons` showed.
    void ResumeMissionControls();

    /// "m : ss" of whole seconds, truncated towards zero (125.7 -> "2 : 05").
    static std::string ToMinuteSeconds(float seconds);

    void awake() override;
    void start() override;
    void update() override;
    void lateUpdate() override;
    /// Whether the captions may show now: the level runs and no dialog is open.
    bool CaptionsShown() const;
    static void Reflect(engine::TypeBuilder<GameplayScript>& t);

  private:
    /// The mission controls that were on when the player paused.
    std::vector<engine::Ref<engine::GameObject>> onAtPause_;
    /// The driving HUD was hidden by a mission (the driver on foot) when the player paused.
    bool hudOffAtPause_ = false;
};

}  // namespace game
