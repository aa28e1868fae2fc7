#pragma once
// Photo mode, from the pause menu: the level stays frozen, the HUD and the pause dialog go away,
// and a free camera flies within `Radius` metres of the bus (arrows turn it, W/S/A/D move it,
// Space and Control lift and lower it; the panel's buttons do the same by touch). "Save photo"
// writes a PNG of the view, without the panel, to the pictures folder and names the file.
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class PhotoMode : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PhotoMode";
    engine::Ref<engine::GameObject> Panel;        ///< the photo controls
    engine::Ref<engine::GameObject> LevelCanvas;  ///< the level's HUD and dialogs, hidden meanwhile
    engine::Ref<engine::Text> MessageText;
    float Radius = 30;     ///< metres from the bus the camera may go
    float MoveSpeed = 8;   ///< metres per second
    float TurnSpeed = 70;  ///< degrees per second

    void PhotoButtonClicked();
    void SavePhotoClicked();
    void BackClicked();
    /// Held by the panel's arrows: 1 turn left, 2 right, 3 up, 4 down, 5 forward, 6 back; 0 none.
    void HoldMove(int what);

    bool active() const { return active_; }
    void lateUpdate() override;
    static void Reflect(engine::TypeBuilder<PhotoMode>& t);

  private:
    bool active_ = false;
    int held_ = 0;
    float yaw_ = 0, pitch_ = 0;
    engine::Vec3 eye_{0, 0, 0};
    engine::Vec3 savedPos_{0, 0, 0};
    engine::Quat savedRot_{1, 0, 0, 0};
    engine::GameObject* camera();
    engine::Vec3 busPosition();
};

}  // namespace game
