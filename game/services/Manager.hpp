#pragma once
// The game-services screen: signs the player in when the screen starts and offers the client's
// achievements and leaderboard screens, three achievement unlocks and a score post to buttons.
// Results of unlocks and posts are not looked at.
#include "engine/core/behaviour.hpp"

namespace game {

class Manager : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "Manager";

    void ShowAchievement();
    void unlockachievment();
    void unlockachievment1();
    void unlockachievment2();
    void ShowLeaderBoard();
    /// Always the constant 12345, to the provider's test leaderboard "Cfji293fjsie_QA".
    void PostScore();
    void SwitchScene();

    void awake() override;
    void start() override;
    static void Reflect(engine::TypeBuilder<Manager>& t);
};

}  // namespace game
