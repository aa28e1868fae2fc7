#pragma once
// The Controls screen, opened from the settings panel (the main menu's and the pause menu's): every
// action with its two keys and two pad inputs. Pressing a slot waits for the next key (a key slot)
// or pad button, stick, pedal or hat (a pad slot) and binds it; Esc gives up waiting, Backspace
// clears the slot. An input that two actions hold is marked "!" on both, in another colour. Reset
// puts every binding back as shipped; the rumble switch is the "Rumble" setting. Every change is
// stored at once (game/level/ControlBindings).
#include <vector>

#include "engine/core/behaviour.hpp"

namespace game {

class ControlsScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ControlsScript";
    engine::Ref<engine::GameObject> ControlsPanel, SettingsPanel, statusText, rumbleText;
    /// The slots' label objects, action by action, four each (key, key, pad, pad).
    std::vector<engine::Ref<engine::GameObject>> slotLabels;

    void OpenControls();
    void CloseControls();
    void SlotClicked(int index);  ///< action * 4 + slot
    void ResetClicked();
    void RumbleClicked();

    void update() override;
    static void Reflect(engine::TypeBuilder<ControlsScript>& t);

  private:
    void showValues();
};

}  // namespace game
