#pragma once
// The horn of the bus being driven: the HUD's horn button and the H key (a pad's left shoulder
// button stands for H) sound the "Horn" source the current bus carries.
#include "engine/core/behaviour.hpp"

namespace game {

class BusHorn : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "BusHorn";

    /// Sounds the horn once (a press while it sounds starts it again).
    void HornClicked();
    void update() override;
    static void Reflect(engine::TypeBuilder<BusHorn>& t);
};

}  // namespace game
