/*
 * Moves an object along its waypoints by spending a distance budget in each fixed step. The point
 * list is gathered anew every step, so moved points or path children take effect at once, while
 * the index of the next point persists. Pausing, finishing and disabling all act through one
 * moving flag that the step checks first.
 */
#include "engine/navigation/path_follower.hpp"

#include <cmath>

#include "engine/physics/box_collider.hpp"
#include "engine/physics/rigidbody.hpp"

namespace engine {

std::vector<Vec3> PathFollower::waypoints() const {
    std::vector<Vec3> out;
    waypoints(out);
    return out;
}

void PathFollower::waypoints(std::vector<Vec3>& out) const {
    out.assign(points.begin(), points.end());
    if (auto p = path.lock())
        for (auto& c : p->children()) out.push_back(c->transform().position());
}

void PathFollower::Pause() {
    isWaiting = true;
    PauseMovement();
}

void PathFollower::Resume() {
    isWaiting = false;
    ResumeMovement();
}

void PathFollower::onEnable() {
    // A collider that walks needs a body for triggers to notice it: give it a kinematic one.
    if (getComponent<BoxCollider>() && !getComponent<Rigidbody>()) {
        // An ancestor's Rigidbody is enough, since a second body is added only when none is found
        // up the parent chain.
        bool underBody = false;
        for (GameObject* g = gameObject().parent(); g && !underBody; g = g->parent())
            underBody = g->getComponent<Rigidbody>();
        if (!underBody) gameObject().addComponent<Rigidbody>()->isKinematic = true;
    }
    // Only the first enable resets progress; later ones continue towards the same point.
    if (!begun_) {
        begun_ = true;
        next_ = 0;
        finished_ = false;
    }
    running_ = true;
    // Recomputed from the waiting flag, so a Pause outlasts disabling, but a bare PauseMovement
    // does not.
    moving_ = !finished_ && !isWaiting;
}

void PathFollower::onDisable() {
    running_ = false;
    moving_ = false;
}

void PathFollower::fixedUpdate() {
    if (!moving_) return;
    std::vector<Vec3>& wp = waypointScratch_;
    waypoints(wp);
    if (wp.empty()) return;
    Transform& t = transform();
    Vec3 pos = t.position();
    float budget = speed * world().time().deltaTime;
    Vec3 heading{0};
    // Bounded: points that coincide cost no distance, and must not spin the loop forever.
    for (std::size_t guard = 0; budget > 0 && guard < 2 * wp.size() + 2; ++guard) {
        // Reached after the last point of a loop, and also when the list has shrunk since the
        // previous step.
        if (next_ >= int(wp.size())) {
            if (!loop) {
                finished_ = true;
                moving_ = false;
                break;
            }
            next_ = 0;
        }
        Vec3 to = wp[std::size_t(next_)] - pos;
        float d = glm::length(to);
        // Coinciding points keep the earlier heading and avoid a division by zero.
        if (d > 1e-5f) heading = to / d;
        if (d > budget) {
            pos += to * (budget / d);
            budget = 0;
        } else {
            // Leftover distance carries into the next leg: at speed 5 and a 0.02 s step the budget
            // is 0.1, so a point 0.04 away leaves 0.06.
            pos = wp[std::size_t(next_)];
            budget -= d;
            ++next_;
            if (!loop && next_ >= int(wp.size())) {
                finished_ = true;
                moving_ = false;
                break;
            }
            // With a single point there is no next leg to spend the rest on.
            if (wp.size() == 1) break;
        }
    }
    t.setPosition(pos);
    if (orientToPath && (heading.x != 0 || heading.z != 0))
        t.setRotation(glm::angleAxis(std::atan2(heading.x, heading.z), Vec3(0, 1, 0)));
}

void PathFollower::Reflect(TypeBuilder<PathFollower>& t) {
    t.field("points", &PathFollower::points)
        .field("path", &PathFollower::path)
        .field("speed", &PathFollower::speed)
        .field("loop", &PathFollower::loop)
        .field("orientToPath", &PathFollower::orientToPath)
        .field("isWaiting", &PathFollower::isWaiting)
        .op("Pause", &PathFollower::Pause)
        .op("Resume", &PathFollower::Resume)
        .validate([](const PathFollower& f) -> std::string {
            if (f.waypoints().empty())
                return "the path has no points (give points or a path object with children)";
            // Written as a negation so that NaN is rejected too.
            if (!(f.speed >= 0)) return "speed must not be negative";
            return {};
        });
}

}  // namespace engine
