#pragma once
// A checkpoint gate on the route: passing it ("checkpoint") switches its guide path off.
#include "engine/core/behaviour.hpp"

namespace game {

class CheckPointScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "CheckPointScript";
    engine::Ref<engine::GameObject> checkpointpath;

    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<CheckPointScript>& t);
};

}  // namespace game
