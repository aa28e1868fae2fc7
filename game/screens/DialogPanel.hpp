#pragma once
// A dialog that closes itself: its close button plays the click sound and switches the dialog
// off. The garage's reward dialogs and its video offer use it, since the garage never closes them.
#include "engine/core/behaviour.hpp"

namespace game {

class DialogPanel : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "DialogPanel";
    void Close();
    static void Reflect(engine::TypeBuilder<DialogPanel>& t) { t.op("Close", &DialogPanel::Close); }
};

}  // namespace game
