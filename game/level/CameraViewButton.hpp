#pragma once
// The HUD's camera button, on the follow camera's object: switches between following the bus
// (view mode 1) and orbiting it (mode 2).
#include "engine/core/behaviour.hpp"

namespace game {

class CameraViewButton : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "CameraViewButton";

    /// From mode 2 back to 1, from any other mode to the next.
    void CameraButtonClicked();
    static void Reflect(engine::TypeBuilder<CameraViewButton>& t);
};

}  // namespace game
