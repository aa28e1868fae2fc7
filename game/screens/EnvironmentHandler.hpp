#pragma once
// Environment selection: records the chosen environment and opens the garage. No sound, no ads.
#include "engine/core/behaviour.hpp"

namespace game {

class EnvironmentHandler : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "EnvironmentHandler";

    /// `index` is the environment's number, chosen per button in the scene.
    void EnvironmentButtonClicked(int index);
    void BackButtonClicked();
    static void Reflect(engine::TypeBuilder<EnvironmentHandler>& t);
};

}  // namespace game
