#pragma once
// The on-screen joystick: a drag that starts inside its area deflects it; on desktop WASD and the
// arrow keys do the same. It publishes "Horizontal" and "Vertical" in -1..1 and writes them every
// frame to the preference store as "JoyStickValX" and "JoyStickValY".
#include <string_view>

#include "engine/core/behaviour.hpp"

namespace engine {

class VirtualJoystick : public Behaviour {
  public:
    static constexpr std::string_view kTypeName = "VirtualJoystick";

    /// Drag distance for full deflection, in canvas reference units.
    float radius = 80;
    float Horizontal = 0;  ///< -1 left .. 1 right
    float Vertical = 0;    ///< -1 down .. 1 up (screen up)

    /// "Horizontal" or "Vertical"; 0 for any other name.
    float GetAxis(std::string_view axis) const;

    void onDisable() override;
    void update() override;
    static void Reflect(TypeBuilder<VirtualJoystick>& t);

    /// The area that catches a drag: the RectTransform's rectangle in canvas units (top-left, size),
    /// or the whole 1280x720 canvas without one.
    void area(Vec2& topLeft, Vec2& size) const;

  private:
    int pointer_ = -1;  // the finger holding the stick, -1 when none
    Vec2 origin_{0};
    Vec2 stick_{0};  // deflection from the drag, before keys
};

}  // namespace engine
