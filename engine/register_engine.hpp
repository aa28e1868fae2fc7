#pragma once
#include <vector>

namespace engine {
/// Registers every engine component type (UI, audio, physics, rendering, ...).
void registerEngineTypes();
/// Modules outside the core list append their register function here before registerEngineTypes.
std::vector<void (*)()>& engineTypeRegistrars();
}  // namespace engine
