#pragma once
// The objective dialog of a numbered level: shown as the scene loads; its OK starts the level.
#include "engine/core/behaviour.hpp"

namespace game {

class ObjectiveDialogScript : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ObjectiveDialogScript";
    engine::Ref<engine::GameObject> ObjectiveDialog;

    void ShowObjectiveDialog();
    void HideObjectiveDialog();
    /// Shows the HUD, lets the clock run and closes the dialog.
    void OkButtonClicked();
    static void Reflect(engine::TypeBuilder<ObjectiveDialogScript>& t);
};

}  // namespace game
