#include "game/level/RouteRecovery.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/physics_system.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/physics/vehicle_controller.hpp"

namespace game {

namespace {

engine::Vec3 flat(engine::Vec3 v) { return {v.x, 0, v.z}; }

// How far behind and ahead of the last point passed the bus is looked for, m: ahead far enough
// for a fast bus between two steps, not so far that a street the route comes back to counts.
constexpr float kBehind = 20, kAhead = 40;
// Beyond this distance from the lane the bus is not on the route at all (a wrong turn), m.
constexpr float kOffRoute = 25;
// Half the bus's footprint, m, and how far back a taken spot is tried again.
constexpr float kHalfLength = 6.5f, kHalfWidth = 1.4f, kStepBack = 8;

}  // namespace

void RouteRecovery::load(engine::World& w) {
    points_.clear();
    along_.clear();
    progress_ = 0;
    auto* route = w.activeScene().find("Route");
    if (!route) return;
    for (auto& p : route->children()) {
        engine::Vec3 at = flat(p->transform().position());
        if (!points_.empty() && glm::length(at - points_.back()) < 1e-3f) continue;
        along_.push_back(points_.empty() ? 0.f : along_.back() + glm::length(at - points_.back()));
        points_.push_back(at);
    }
}

void RouteRecovery::track(const engine::Vec3& busPosition) {
    if (!hasRoute()) return;
    const engine::Vec3 pos = flat(busPosition);
    float best = kOffRoute, bestS = -1;
    for (size_t i = 0; i + 1 < points_.size(); ++i) {
        if (along_[i + 1] < progress_ - kBehind || along_[i] > progress_ + kAhead) continue;
        engine::Vec3 a = points_[i], b = points_[i + 1];
        float len = along_[i + 1] - along_[i];
        float t = std::clamp(glm::dot(pos - a, b - a) / (len * len), 0.f, 1.f);
        float s = along_[i] + t * len;
        if (s < progress_ - kBehind || s > progress_ + kAhead) continue;
        float d = glm::length(pos - (a + (b - a) * t));
        if (d < best) best = d, bestS = s;
    }
    if (bestS >= 0) progress_ = std::max(progress_, bestS);
}

RouteRecovery::Spot RouteRecovery::spotAt(float s) const {
    if (!hasRoute()) return {{0, 0, 0}, 0};
    s = std::clamp(s, 0.f, along_.back());
    size_t i = 0;
    while (i + 2 < points_.size() && along_[i + 1] < s) ++i;
    engine::Vec3 a = points_[i], b = points_[i + 1];
    float len = along_[i + 1] - along_[i];
    engine::Vec3 d = b - a;
    return {a + d * ((s - along_[i]) / len), std::atan2(d.x, d.z)};
}

bool RouteRecovery::place(engine::World& w, engine::VehicleController& bus) const {
    if (!hasRoute()) return false;
    auto& physics = engine::PhysicsSystem::of(w).physics();
    engine::physics::BodyId self;
    if (auto* rb = bus.getComponent<engine::Rigidbody>()) self = rb->body();
    // Something solid standing higher than a kerb inside the bus's footprint takes the spot.
    auto clear = [&](const Spot& spot) {
        const engine::Vec3 fwd{std::sin(spot.yaw), 0, std::cos(spot.yaw)}, side{fwd.z, 0, -fwd.x};
        float ground = spot.position.y;
        if (auto hit = physics.raycast(spot.position + engine::Vec3(0, 6, 0),
                                       spot.position - engine::Vec3(0, 6, 0), self))
            ground = hit->point.y;
        for (float f : {-kHalfLength, 0.f, kHalfLength})
            for (float l : {-kHalfWidth, kHalfWidth}) {
                engine::Vec3 at = spot.position + fwd * f + side * l;
                auto hit = physics.raycast({at.x, ground + 5, at.z}, {at.x, ground - 1, at.z}, self);
                if (hit && hit->point.y > ground + 0.3f) return false;
            }
        return true;
    };
    Spot spot = spotAt(progress_);
    for (int tries = 0; tries < 6; ++tries) {
        Spot s = spotAt(progress_ - kStepBack * float(tries));
        if (clear(s)) {
            spot = s;
            break;
        }
    }
    bus.PlaceVehicle(spot.position, spot.yaw);
    return true;
}

}  // namespace game
