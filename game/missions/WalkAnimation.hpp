#pragma once
// Plays the walking clip of a person figure while its object moves and the idle clip while it
// stands, from the object's own speed (whatever moves it: the walking joystick, a path). The
// clip's playback rate follows the speed so the feet keep to the ground: one stride of
// `strideLength` metres per clip cycle.
#include "engine/core/behaviour.hpp"
#include "engine/render/render_components.hpp"

namespace game {

class WalkAnimation : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "WalkAnimation";
    /// A jump further than this in one physics step is a placement (leaving the bus), not a walk.
    static constexpr float kPlacementMetres = 1;

    engine::Ref<engine::render::Animator> animator;
    float strideLength = 1.7f;  ///< m covered in one cycle of the walking clip
    float walkSpeed = 0.3f;     ///< m/s at or above which the figure walks

    /// True while the figure plays the walking clip.
    bool walking() const { return walking_; }

    void onEnable() override;
    void fixedUpdate() override;
    static void Reflect(engine::TypeBuilder<WalkAnimation>& t);

  private:
    void setWalking(bool on, float speed);
    engine::Vec3 last_{0};
    bool hasLast_ = false;
    bool walking_ = false;
};

}  // namespace game
