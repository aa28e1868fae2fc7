#pragma once
// The objective dialog of the free-roaming scene. Its OK shows the driving buttons and hides the
// speed meter and the clock's bar; unlike the numbered levels' dialog it leaves the countdown
// switch (`GameplayScript.check`) as the scene set it.
#include "engine/core/behaviour.hpp"

namespace game {

class ObjectiveFreeMode : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "ObjectiveFreeMode";
    /// The dialog panel, switched on in the scene as loaded.
    engine::Ref<engine::GameObject> ObjectiveDialog;

    void ShowObjectiveDialog();
    void HideObjectiveDialog();
    void OkButtonClicked();

    static void Reflect(engine::TypeBuilder<ObjectiveFreeMode>& t);
};

}  // namespace game
