#pragma once
// Small behaviours used by the app-level fixtures (not part of the game).
#include "engine/core/behaviour.hpp"

namespace fixtures {

/// A button target: writes "Visited", logs, waits in a timed sequence, then loads the next scene
/// in the background.
class FixtureNavigator : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "FixtureNavigator";
    std::string nextScene;
    float wait = 0.5f;
    int clicks = 0;
    void Go();
    static void Reflect(engine::TypeBuilder<FixtureNavigator>& t);

  private:
    engine::Co Travel();
};

/// Writes an increasing counter every frame and prints each value once it is committed.
class FixtureWriter : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "FixtureWriter";
    int value = 0;
    void start() override;
    void update() override;
    static void Reflect(engine::TypeBuilder<FixtureWriter>& t);
};

void registerFixtureTypes();

}  // namespace fixtures
