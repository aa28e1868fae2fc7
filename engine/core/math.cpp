/*
 * Converts Euler angles in degrees to a quaternion and back, both ways tied to the product Ry * Rx
 * * Rz, so a change of order in one must be made in the other.
 */
#include "engine/core/math.hpp"

#include <cmath>
#include <glm/gtx/euler_angles.hpp>

namespace engine {

Quat quatFromEuler(const Vec3& d) {
    Quat qx = glm::angleAxis(glm::radians(d.x), Vec3(1, 0, 0));
    Quat qy = glm::angleAxis(glm::radians(d.y), Vec3(0, 1, 0));
    Quat qz = glm::angleAxis(glm::radians(d.z), Vec3(0, 0, 1));
    return glm::normalize(qy * qx * qz);
}

Vec3 eulerFromQuat(const Quat& q) {
    // Inverse of R = Ry * Rx * Rz (YXZ order).
    glm::mat3 m = glm::mat3_cast(q);
    float x, y, z;
    float sx = -m[2][1];
    sx = glm::clamp(sx, -1.f, 1.f);
    // asin keeps x within 90 degrees of zero, so {100, 0, 0} comes back as the equal turn {80,
    // 180, 180}.
    x = std::asin(sx);
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    auto wrap = [](float r) {
        float deg = glm::degrees(r);
        deg = std::fmod(deg, 360.f);
        if (deg < 0) deg += 360.f;
        if (deg >= 359.9995f) deg = 0;
        return deg;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

}  // namespace engine
