#pragma once
// A plain way back from the game-services screens: a button loads `sceneName` at once.
#include <string>

#include "engine/core/behaviour.hpp"

namespace game {

class SceneLink : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "SceneLink";
    std::string sceneName = "MainMenu";

    void LoadScene();
    static void Reflect(engine::TypeBuilder<SceneLink>& t);
};

}  // namespace game
