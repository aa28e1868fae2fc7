/*
 * Passes the collider's lifecycle to the world's PhysicsSystem and checks the field values it is
 * built from. Enabling announces the collider, while disabling and destroying are reported only if
 * it holds a valid id. The check returns the first problem as text, and reflection uses the same
 * check as its validator.
 */
#include "engine/physics/box_collider.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/physics/physics_system.hpp"

namespace engine {

namespace {
bool positive(const Vec3& v) {
    // The finite tests matter for infinity, which would pass the comparison with 0.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && v.x > 0 && v.y > 0 && v.z > 0;
}
}  // namespace

std::string BoxCollider::problem() const {
    if (!positive(size))
        return fmt::format("size ({}, {}, {}) must be positive on every axis", size.x, size.y, size.z);
    // Centres and sizes pair by index, so unequal counts would leave a box without its partner.
    if (compoundCenters.size() != compoundSizes.size())
        return fmt::format("compoundCenters has {} entries but compoundSizes {}", compoundCenters.size(),
                           compoundSizes.size());
    for (std::size_t i = 0; i < compoundSizes.size(); ++i)
        if (!positive(compoundSizes[i]))
            return fmt::format("compoundSizes[{}] must be positive on every axis", i);
    return {};
}

void BoxCollider::onEnable() { PhysicsSystem::of(world()).colliderLive(*this); }
void BoxCollider::onDisable() {
    if (id_.valid()) PhysicsSystem::of(world()).colliderDead(*this);
}
void BoxCollider::onDestroy() {
    if (id_.valid()) PhysicsSystem::of(world()).colliderDestroyed(*this);
}

void BoxCollider::Reflect(TypeBuilder<BoxCollider>& t) {
    t.field("isTrigger", &BoxCollider::isTrigger)
        .field("size", &BoxCollider::size)
        .field("center", &BoxCollider::center)
        .field("compoundCenters", &BoxCollider::compoundCenters)
        .field("compoundSizes", &BoxCollider::compoundSizes)
        .validate([](const BoxCollider& c) { return c.problem(); });
}

}  // namespace engine
