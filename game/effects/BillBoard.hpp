#pragma once
// Faces the screen squarely: takes the main camera's world rotation every frame (after the
// camera has moved).
#include "engine/core/behaviour.hpp"

namespace game {

class BillBoard : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BillBoard";
    void lateUpdate() override;
    static void Reflect(engine::TypeBuilder<BillBoard>&) {}
};

}  // namespace game
