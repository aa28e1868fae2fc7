/*
 * Calls typeOf once for each physics component and discards the results; the calls are made only
 * for their effect of registering the types.
 */
#include "engine/physics/register_physics.hpp"

#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"
#include "engine/physics/vehicle_manager.hpp"

namespace engine {

void registerPhysicsTypes() {
    typeOf<Rigidbody>();
    typeOf<BoxCollider>();
    typeOf<VehicleController>();
    typeOf<VehicleManager>();
    typeOf<FollowCamera>();
}

}  // namespace engine
