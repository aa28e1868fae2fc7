#pragma once
// The on-screen steering wheel of control scheme 1: a finger turns it (positive = right), it
// springs back when released, and every frame it sends wheelAngle / maximumSteeringAngle to the
// input adapter on `InputController`. Angles in degrees, positions in canvas units (y down).
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class SteeringWheel : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "SteeringWheel";
    engine::Ref<engine::Image> UI_Element;
    engine::Ref<engine::RectTransform> rectT;
    engine::Vec2 centerPoint{0, 0};
    float maximumSteeringAngle = 200;
    float wheelReleasedSpeed = 200;  ///< degrees per second
    float wheelAngle = 0;
    float wheelPrevAngle = 0;
    bool wheelBeingHeld = false;
    engine::Ref<engine::GameObject> InputController;

    /// A drag this close to the centre does not turn the wheel, canvas units.
    static constexpr float kDeadRadius = 20;

    float GetClampedValue() const { return wheelAngle / maximumSteeringAngle; }
    float GetAngle() const { return wheelAngle; }
    void PressEvent(engine::Vec2 position);
    void DragEvent(engine::Vec2 position);
    void ReleaseEvent(engine::Vec2 position);

    /// The canvas rectangle (top-left x, y, width, height) of a RectTransform's object.
    static glm::vec4 canvasRect(const engine::GameObject& go);

    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<SteeringWheel>& t);

  private:
    float sentValue_ = 2;  // the last value sent to the input adapter; 2: none yet
    /// Unsigned angle between screen up and the touch as seen from the centre, 0..180.
    float touchAngle(engine::Vec2 position) const;
};

}  // namespace game
