#pragma once
// Where the final stop's passenger ends the walk: a passenger entering counts in.
#include "engine/core/behaviour.hpp"

namespace game {

class PassengerEndPositionFinalPosition : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PassengerEndPositionFinalPosition";
    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<PassengerEndPositionFinalPosition>&) {}
};

}  // namespace game
