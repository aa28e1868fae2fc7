// The single list of the engine's component types known to scene files.
#include "engine/register_engine.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/ui/pointer_router.hpp"
#include "engine/ui/ui_components.hpp"
#if HAS_BUSLINE_RENDER
#include "engine/render/render_components.hpp"
#endif
#if HAS_BUSLINE_PHYSICS
#include "engine/physics/register_physics.hpp"
#endif
#if HAS_BUSLINE_NAVIGATION
#include "engine/navigation/register_navigation.hpp"
#endif
#if HAS_BUSLINE_SERVICES
#include "engine/services/game_services_client.hpp"
#endif

namespace engine {

void registerEngineTypes() {
    registerUiTypes();
    registerPointerTypes();
    registerAudioTypes();
#if HAS_BUSLINE_RENDER
    render::registerRenderTypes();
#endif
#if HAS_BUSLINE_PHYSICS
    registerPhysicsTypes();
#endif
#if HAS_BUSLINE_NAVIGATION
    registerNavigationTypes();
#endif
#if HAS_BUSLINE_SERVICES
    typeOf<GameServicesOverlay>();
#endif
    for (auto& extra : engineTypeRegistrars()) extra();
}

std::vector<void (*)()>& engineTypeRegistrars() {
    static std::vector<void (*)()> v;
    return v;
}

}  // namespace engine
