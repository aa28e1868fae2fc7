#pragma once
// A headless level: the game's test world with the physics system added, as the app has it, and
// a few shortcuts to what a player sees in a level scene.
#include <gtest/gtest.h>

#include "engine/physics/physics_system.hpp"
#include "engine/ui/ui_components.hpp"
#include "tests/game/game_test_support.hpp"

namespace testing_support {

class LevelWorld : public GameWorld {
  public:
    LevelWorld() { world.addSystem(std::make_shared<engine::PhysicsSystem>()); }

    /// True when the object exists and is active in the hierarchy.
    bool visible(const std::string& name) {
        auto* g = world.findIncludingInactive(name);
        return g && g->activeInHierarchy();
    }
    template <class T>
    T& component(const std::string& object) {
        auto* c = this->object(object).getComponent<T>();
        if (!c) throw std::runtime_error(object + " has no " + std::string(T::kTypeName));
        return *c;
    }
    std::string text(const std::string& object) { return component<engine::Text>(object).text; }
};

}  // namespace testing_support
