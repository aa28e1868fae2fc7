/*
 * Asks typeOf for each navigation behaviour in turn, so a single call covers all three.
 */
#include "engine/navigation/register_navigation.hpp"

#include "engine/navigation/joystick_walker.hpp"
#include "engine/navigation/path_follower.hpp"
#include "engine/navigation/virtual_joystick.hpp"

namespace engine {

void registerNavigationTypes() {
    typeOf<PathFollower>();
    typeOf<VirtualJoystick>();
    typeOf<JoystickWalker>();
}

}  // namespace engine
