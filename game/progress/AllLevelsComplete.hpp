#pragma once
// The end of the game: the first main-menu visit after every level has been completed (the last
// level's Next leads there) shows a dialog with the player's total stars and total best time,
// once; "AllLevelsCompleteShown" remembers that it was shown.
#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"

namespace game {

class AllLevelsComplete : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "AllLevelsComplete";
    engine::Ref<engine::GameObject> Dialog;
    engine::Ref<engine::Text> MessageText;

    void CloseClicked();
    void start() override;
    static void Reflect(engine::TypeBuilder<AllLevelsComplete>& t);
};

}  // namespace game
