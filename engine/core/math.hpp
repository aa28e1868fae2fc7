#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Quat = glm::quat;
using Mat4 = glm::mat4;

/// Linear colour, components 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

/// Euler angles in degrees, applied Z, then X, then Y (yaw last), as scene editors expect.
Quat quatFromEuler(const Vec3& degrees);
/// The inverse of quatFromEuler, each angle in 0..360.
Vec3 eulerFromQuat(const Quat& q);

}  // namespace engine
