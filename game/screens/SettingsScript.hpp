#pragma once
// The player's settings panel, opened from the main menu and from the pause menu: music and
// effects volume, graphics quality (resolution scale, shadows, draw distance, frame cap), steering
// sensitivity, the control scheme ("Controls", as the pause menu's choice), left-handed pedals and
// the language ("Language"; the system's until the player picks one).
// Every change is written to the store at once and applied live; `applyPlayerSettings` applies the
// stored values when the game starts, and the panel's start applies the scene-level ones (cameras,
// shadows, pedal side) to each scene it is in.
#include <vector>

#include "engine/core/behaviour.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

/// Applies the stored volumes, frame cap, resolution scale and language to the running game.
void applyPlayerSettings(engine::World& w);

class SettingsScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "SettingsScript";
    engine::Ref<engine::GameObject> SettingsPanel;
    engine::Ref<engine::GameObject> musicText, effectsText, resolutionText, shadowsText, distanceText,
        frameCapText, sensitivityText, controlsText, pedalsText, languageText, ghostText;

    void OpenSettings();
    void CloseSettings();
    void MusicDown();
    void MusicUp();
    void EffectsDown();
    void EffectsUp();
    void ResolutionClicked();  ///< 100 % -> 75 % -> 50 % -> 100 %
    void ShadowsClicked();
    void GhostClicked();
    void DrawDistanceClicked();  ///< far -> near -> medium -> far
    void FrameCapClicked();
    void SensitivityDown();
    void SensitivityUp();
    void ControlsClicked();  ///< buttons <-> steering wheel
    void PedalsClicked();
    void LanguageClicked();  ///< the next shipped language, after the last English again

    void start() override;
    /// The back key (Esc) closes the open panel, and only that.
    void update() override;
    static void Reflect(engine::TypeBuilder<SettingsScript>& t);

  private:
    void applyToScene();
    void showValues();
    void stepFloat(const keys::FloatKey& key, float step, float lo, float hi);
    // What this panel changed in its scene, so a setting turned back restores the scene's own values.
    struct CameraFar {
        engine::Ref<engine::Component> camera;
        float sceneFar;
    };
    std::vector<CameraFar> cameras_;
    std::vector<engine::Ref<engine::Component>> shadowCasters_;
    bool pedalsMirrored_ = false;
};

}  // namespace game
