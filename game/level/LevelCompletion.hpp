#pragma once
// What hears a numbered level complete: the level controller tells every part of the scene that
// implements this (the progress layer's record keeper) when it shows the complete dialog, with
// the level number and the seconds driven, so the controller needs to know nothing above it.
namespace engine {
class World;
}

namespace game {

class LevelCompletionListener {
  public:
    virtual ~LevelCompletionListener() = default;
    /// Called once per completion, inactive objects included, in scene order.
    virtual void levelCompleted(engine::World& w, int level, float seconds) = 0;
};

}  // namespace game
