#pragma once
namespace engine {
/// Registers Rigidbody, BoxCollider, VehicleController, VehicleManager and FollowCamera.
void registerPhysicsTypes();
}  // namespace engine
