/*
 * Passes the button's click, exposed by name through reflection, to the follow camera on the same
 * object; without that camera the click does nothing.
 */
#include "game/level/CameraViewButton.hpp"

#include "engine/physics/follow_camera.hpp"

namespace game {

void CameraViewButton::CameraButtonClicked() {
    if (auto* cam = getComponent<engine::FollowCamera>()) cam->ChangeView();
}

void CameraViewButton::Reflect(engine::TypeBuilder<CameraViewButton>& t) {
    t.op("CameraButtonClicked", &CameraViewButton::CameraButtonClicked);
}

}  // namespace game
