#pragma once
// Carried by every level scene: keeps the scene object "Levels" (the level's content root) in
// `LevelParent` when the level starts. It has no further effect.
#include "engine/core/behaviour.hpp"

namespace game {

class LevelManagerScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "LevelManagerScript";
    engine::Ref<engine::GameObject> LevelParent;
    void start() override;
    static void Reflect(engine::TypeBuilder<LevelManagerScript>& t) {
        t.field("LevelParent", &LevelManagerScript::LevelParent);
    }
};

}  // namespace game
