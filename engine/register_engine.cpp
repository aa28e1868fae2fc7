// The single list of the engine's component types known to scene files.
#include "engine/register_engine.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/navigation/register_navigation.hpp"
#include "engine/physics/register_physics.hpp"
#include "engine/render/render_components.hpp"
#include "engine/services/game_services_client.hpp"
#include "engine/ui/pointer_router.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

// typeOf and the register functions run from this explicit call, core modules first.
void registerEngineTypes() {
    registerUiTypes();
    registerPointerTypes();
    registerAudioTypes();
    render::registerRenderTypes();
    registerPhysicsTypes();
    registerNavigationTypes();
    typeOf<GameServicesOverlay>();
    // Extras run in the order they were appended; one appended after this loop waits for another
    // call.
    for (auto& extra : engineTypeRegistrars()) extra();
}

// Built on first use, so another file's static initializer can append.
std::vector<void (*)()>& engineTypeRegistrars() {
    static std::vector<void (*)()> v;
    return v;
}

}  // namespace engine
