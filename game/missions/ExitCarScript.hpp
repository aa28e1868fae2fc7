#pragma once
// The driver leaving the bus (one per level): the walker and the walking joystick come out beside
// the driven bus, the buses freeze and the camera follows the walker's pivot. Also the fine's OK
// button and the dance ending: OK, 1 s, the dance question; yes dances after 1 s and completes
// the level 18 s after the answer, no completes it 2 s after the answer. E gets in and out.
//
// Lists indexed by "SelectedBus" hold one entry per garage bus (entry n - 1 for bus n).
#include <vector>

#include "engine/audio/audio_source.hpp"
#include "engine/core/behaviour.hpp"
#include "engine/physics/rigidbody.hpp"

namespace game {

class ExitCarScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ExitCarScript";
    static constexpr float kDanceQuestionDelay = 1;    ///< s after the fine's OK
    static constexpr float kCompleteAfterDance = 18;   ///< s after answering yes
    static constexpr float kDanceStartDelay = 1;       ///< s after answering yes
    static constexpr float kCompleteWithoutDance = 2;  ///< s after answering no

    /// Where the driver stands after leaving bus n (entry n - 1).
    std::vector<engine::Ref<engine::GameObject>> playerPos;
    engine::Ref<engine::GameObject> player;
    engine::Ref<engine::GameObject> joystick;
    /// The bodies of the buses, entry n - 1 for bus n.
    std::vector<engine::Ref<engine::Rigidbody>> carKinematic;
    engine::Ref<engine::GameObject> playerCom;
    engine::Ref<engine::GameObject> exitCarButton;
    engine::Ref<engine::GameObject> PlayerAnimator;
    engine::Ref<engine::GameObject> FakePoliceMan;
    engine::Ref<engine::GameObject> MyJoystick;
    engine::Ref<engine::AudioSource> GPsound;
    engine::Ref<engine::AudioSource> Dancesound;
    engine::Ref<engine::GameObject> DanceDialog;
    engine::Ref<engine::GameObject> speedmeter;

    void ExitCarClicked();
    void CarKinematicFalse();
    void OkButtonclicked();
    void DanceDialogYesButtonClicked();
    void DanceDialogNoButtonClicked();
    void InvokeGameCompleteAfterDance();
    void InvokeGameCompleteWithoutDance();
    void Gamecomplete();
    void ShowDancingDialog();
    void StartDance();

    /// E, the enter/exit key: presses the "Enter bus" button when it shows, else "Exit bus", as a
    /// touch on it would, while the level runs.
    void update() override;

    static void Reflect(engine::TypeBuilder<ExitCarScript>& t);

  private:
    void freezeAll(bool kinematic);
};

}  // namespace game
