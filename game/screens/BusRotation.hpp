#pragma once
// The garage's turntable: turns its object about its own up axis at 30 degrees per second.
#include "engine/core/behaviour.hpp"

namespace game {

class BusRotation : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BusRotation";
    void update() override;
    static void Reflect(engine::TypeBuilder<BusRotation>&) {}
};

}  // namespace game
