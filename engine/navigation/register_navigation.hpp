#pragma once
namespace engine {
/// Registers PathFollower, VirtualJoystick and JoystickWalker.
void registerNavigationTypes();
}  // namespace engine
