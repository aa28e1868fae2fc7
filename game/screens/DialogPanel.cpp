/*
 * Deactivates its own object, so whoever opens the dialog must activate it again for the next
 * showing.
 */
#include "game/screens/DialogPanel.hpp"

#include "game/state/ClickSound.hpp"

namespace game {

void DialogPanel::Close() {
    playClick(world());
    gameObject().setActive(false);
}

}  // namespace game
