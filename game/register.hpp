#pragma once

namespace game {
/// Registers every behaviour class of the game with the reflection registry.
void registerGameTypes();
}  // namespace game
