#pragma once
// Where an intermediate stop's passenger ends the walk: a passenger entering counts in.
#include "engine/core/behaviour.hpp"

namespace game {

class PassengerEndPosition : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "PassengerEndPosition";
    void onTriggerEnter(engine::Component& other) override;
    static void Reflect(engine::TypeBuilder<PassengerEndPosition>&) {}
};

}  // namespace game
