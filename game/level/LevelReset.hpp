#pragma once
// The reset control on a HUD element: a tap reloads the level in the background. Nothing else is
// reset first and the preference store is left alone.
#include "engine/core/behaviour.hpp"

namespace game {

class LevelReset : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LevelReset";

    /// The tap on the element (bound to its button's click).
    void OnPointerClick();
    static void Reflect(engine::TypeBuilder<LevelReset>& t);
};

}  // namespace game
