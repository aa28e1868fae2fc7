#pragma once
// A diagnostic aid: writes "Colliding" on every collision of its object.
#include "engine/core/behaviour.hpp"

namespace game {

class CollisionDetection : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "CollisionDetection";
    void onCollisionEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<CollisionDetection>&) {}
};

}  // namespace game
