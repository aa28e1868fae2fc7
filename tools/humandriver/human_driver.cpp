#include "tools/humandriver/human_driver.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/box_collider.hpp"
#include "engine/physics/physics_system.hpp"
#include "engine/physics/vehicle_manager.hpp"
#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/level/SpeedMeter.hpp"

namespace tools {

namespace {

using engine::Key;
using engine::Vec3;

constexpr float kWheelbase = 6.f;       // m: a driver's feel for how the bus turns
constexpr float kMaxSteerAngle = 0.6f;  // rad
constexpr float kAspect = 1280.f / 720.f;

Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }
Vec3 unit(Vec3 v) {
    float l = glm::length(v);
    return l > 1e-5f ? v / l : Vec3(0, 0, 1);
}
std::uint32_t bit(Key k) { return std::uint32_t(1) << int(k); }

engine::Button* usableButton(engine::World& w, std::string_view op) {
    return engine::findUsableButton(w, op);
}

// The camera the player looks through: the live one drawn last (the highest depth).
const engine::render::Camera* mainCamera(engine::World& w) {
    const engine::render::Camera* best = nullptr;
    for (auto* c : w.findObjectsOfType<engine::render::Camera>())
        if (c->isActiveAndEnabled() && (!best || c->depth > best->depth)) best = c;
    return best;
}

}  // namespace

std::string HumanDriver::start() {
    running_ = true;
    result_.clear();
    scene_ = nullptr;
    contacts_ = resets_ = 0;
    return {};
}

double HumanDriver::drivingSeconds() const {
    if (startTime_ < 0) return 0;
    return (endTime_ >= 0 ? endTime_ : glances_.empty() ? startTime_ : glances_.back().time) - startTime_;
}

void HumanDriver::key(engine::World& w, Key k, bool down) {
    const bool now = (held_ & bit(k)) != 0;
    if (now == down) return;
    if (down) {
        w.input().queueKeyDown(k);
        held_ |= bit(k);
    } else {
        w.input().queueKeyUp(k);
        held_ &= ~bit(k);
    }
}

void HumanDriver::release(engine::World& w) {
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Space}) key(w, k, false);
}

// What is on the screen this frame.
HumanDriver::Glance HumanDriver::look(engine::World& w) {
    Glance g{};
    g.time = w.time().time;
    auto* controller = game::GameplayScript::instance.get();
    auto shown = [](const engine::Ref<engine::GameObject>& r) {
        return r.get() && r.get()->activeInHierarchy();
    };
    g.resultShown =
        controller && (shown(controller->GameCompleteDialog) || shown(controller->GameFailDialog));
    g.okButton = usableButton(w, "ObjectiveDialogScript.OkButtonClicked") ||
                 usableButton(w, "ObjectiveFreeMode.OkButtonClicked");
    g.doorButton = usableButton(w, "ParkingPositionScript.DoorOpenButtonClicked");
    if (auto* dial = w.findObjectOfType<game::SpeedMeter>())
        if (auto* t = dial->busSpeedText.get()) g.speedKmh = float(std::atof(t->text.c_str()));
    if (auto* m = w.findObjectOfType<engine::VehicleManager>())
        if (auto* v = m->currentVehicle()) {
            g.busPosition = flat(v->transform().position());
            g.busForward = unit(flat(v->transform().forward()));
        }
    const auto* cam = mainCamera(w);
    if (!cam) return g;
    const engine::Transform& ct = cam->gameObject().transform();
    const Vec3 eye = ct.position();
    const float tanHalf = std::tan(glm::radians(cam->fieldOfView) * 0.5f);
    auto& physics = engine::PhysicsSystem::of(w).physics();
    // In the picture: in front of the camera, inside the frame, and nothing solid in between.
    auto visible = [&](Vec3 p) {
        Vec3 local = ct.inverseTransformPoint(p);
        if (local.z < cam->nearClipPlane || local.z > cam->farClipPlane) return false;
        if (std::abs(local.x) > local.z * tanHalf * kAspect || std::abs(local.y) > local.z * tanHalf)
            return false;
        auto hit = physics.raycast(eye, p + Vec3(0, 0.3f, 0));
        return !hit || hit->distance > glm::length(p - eye) - 1.f;
    };
    for (auto* r : w.findObjectsOfType<engine::render::MeshRenderer>()) {
        if (!r->isActiveAndEnabled()) continue;
        if (r->mesh == "route_arrows") {
            for (auto& a : r->gameObject().children())
                if (a->activeInHierarchy() && visible(a->transform().position()))
                    g.seen.push_back({Sight::RouteArrow, flat(a->transform().position()),
                                      unit(flat(a->transform().forward()))});
        } else if (r->mesh == "parking_bay") {
            engine::Transform& bay = r->gameObject().transform();
            if (visible(bay.position()))
                g.seen.push_back({Sight::Stop, flat(bay.position()), unit(flat(bay.forward()))});
        }
    }
    return g;
}

// Arrows seen join those remembered; arrows the bus has driven past are forgotten.
void HumanDriver::remember(const Glance& g) {
    for (const Sight& s : g.seen) {
        if (s.kind == Sight::Stop) {
            // The nearest stop ahead on screen is the one to make for.
            if (glm::dot(s.position - g.busPosition, g.busForward) > -2 &&
                (!haveStop_ ||
                 glm::length(s.position - g.busPosition) < glm::length(stop_.position - g.busPosition) ||
                 glm::length(s.position - stop_.position) < 2)) {
                stop_ = s;
                haveStop_ = true;
                stopSeenAt_ = g.time;
            }
            continue;
        }
        bool known = false;
        for (Sight& a : arrows_)
            if (glm::length(a.position - s.position) < 2) known = true;
        if (!known) arrows_.push_back(s);
    }
    std::erase_if(arrows_, [&](const Sight& a) {
        Vec3 d = g.busPosition - a.position;
        float along = glm::dot(d, a.direction);
        float side = std::abs(d.x * a.direction.z - d.z * a.direction.x);
        return (along > 3 && side < 12) || glm::length(d) > 250;
    });
    // A stop marker gone from the picture for a while (used, or never there) is let go.
    if (haveStop_ && g.time - stopSeenAt_ > 6) haveStop_ = false;
}

// The way ahead as the driver pictures it: from the bus through the arrows in turn, with the
// corner where two arrows point different ways, and on into the stop when one is in sight.
std::vector<Vec3> HumanDriver::plan(const Glance& g, bool& towardsStop, float& stopDistance) const {
    std::vector<Vec3> path{g.busPosition};
    towardsStop = false;
    stopDistance = 1e9f;
    Vec3 at = g.busPosition, dir = g.busForward;
    std::vector<bool> used(arrows_.size(), false);
    // An arrow right beside the bus (a turn arrow in the junction) gives the way on.
    int n = 0;
    for (size_t i = 0; i < arrows_.size(); ++i)
        if (glm::length(arrows_[i].position - at) < 8 && glm::dot(arrows_[i].direction, dir) > -0.5f) {
            used[i] = true;
            if (glm::dot(arrows_[i].position - at, dir) > 2) path.push_back(arrows_[i].position);
            at = arrows_[i].position;
            dir = arrows_[i].direction;
            n = 1;
            break;
        }
    for (; n < 6; ++n) {
        int best = -1;
        float bestD = 90;
        for (size_t i = 0; i < arrows_.size(); ++i) {
            if (used[i]) continue;
            Vec3 d = arrows_[i].position - at;
            float dist = glm::length(d);
            if (dist < 1 || glm::dot(d, dir) < dist * 0.3f) continue;   // ahead, not far to the side
            if (glm::dot(arrows_[i].direction, dir) < -0.5f) continue;  // the other way's arrows
            if (dist < bestD) bestD = dist, best = int(i);
        }
        if (best < 0) break;
        used[best] = true;
        const Sight& a = arrows_[best];
        // Two arrows pointing different ways: the turn is where their lines cross.
        if (n > 0 && glm::dot(dir, a.direction) < 0.85f) {
            float den = dir.x * a.direction.z - dir.z * a.direction.x;
            if (std::abs(den) > 1e-3f) {
                Vec3 d = a.position - at;
                float t = (d.x * a.direction.z - d.z * a.direction.x) / den;
                if (t > 0 && t < 80) path.push_back(at + dir * t);
            }
        }
        path.push_back(a.position);
        at = a.position;
        dir = a.direction;
    }
    if (haveStop_) {
        // Straight into the bay along its own direction, from wherever the arrows left off.
        float ahead = glm::dot(stop_.position - g.busPosition, g.busForward);
        if (ahead > -3) {
            std::vector<Vec3> toStop{g.busPosition};
            for (size_t i = 1; i < path.size(); ++i)
                if (glm::dot(path[i] - stop_.position, stop_.direction) < -15) toStop.push_back(path[i]);
            Vec3 entry = stop_.position - stop_.direction * 12.f;
            if (glm::dot(g.busPosition - stop_.position, stop_.direction) < -12) toStop.push_back(entry);
            toStop.push_back(stop_.position);
            toStop.push_back(stop_.position + stop_.direction * 20.f);
            towardsStop = true;
            stopDistance = glm::dot(stop_.position - g.busPosition, stop_.direction);
            return toStop;
        }
    }
    // On past the last arrow the way it points (straight on when none is in mind).
    path.push_back(at + dir * 30.f);
    return path;
}

void HumanDriver::countContacts(engine::World& w) {
    auto& ps = engine::PhysicsSystem::of(w);
    auto& physics = ps.physics();
    if (physics.stepCount() == lastStep_) return;
    lastStep_ = physics.stepCount();
    auto* m = w.findObjectOfType<engine::VehicleManager>();
    auto* v = m ? m->currentVehicle() : nullptr;
    if (!v) return;
    auto isBus = [&](engine::physics::ColliderId id) {
        auto* c = ps.colliderOf(id);
        for (auto* g = c ? &c->gameObject() : nullptr; g; g = g->parent())
            if (g == &v->gameObject()) return true;
        return false;
    };
    for (const auto& e : physics.contactEvents()) {
        if (e.kind != engine::physics::ContactKind::CollisionEnter) continue;
        if (!isBus(e.a) && !isBus(e.b)) continue;
        // One knock is one contact, however many boxes touch in it.
        if (w.time().time - lastContact_ > 1.0) ++contacts_;
        lastContact_ = w.time().time;
    }
}

void HumanDriver::onInput(engine::World& w) {
    if (!running_ || !result_.empty()) return;
    if (&w.activeScene() != scene_) {  // a new level: a fresh look at it
        scene_ = &w.activeScene();
        glances_.clear();
        arrows_.clear();
        haveStop_ = false;
        held_ = 0;
        startTime_ = endTime_ = -1;
        sceneTime_ = w.time().time;
        stuckSince_ = reversingUntil_ = standingAtStopSince_ = -1;
        unstickTries_ = 0;
        lastStep_ = 0;
    }
    if (!game::GameplayScript::instance.get()) return;
    glances_.push_back(look(w));
    countContacts(w);
    // Act on the newest picture at least the reaction time old.
    const double now = w.time().time;
    while (glances_.size() > 1 && glances_[1].time <= now - reactionSeconds) glances_.pop_front();
    const Glance& g = glances_.front();
    if (g.time > now - reactionSeconds) return;

    if (g.resultShown) {
        auto* c = game::GameplayScript::instance.get();
        result_ = c->GameCompleteDialog.get() && c->GameCompleteDialog.get()->activeInHierarchy() ? "complete"
                                                                                                  : "fail";
        endTime_ = now;
        release(w);
        return;
    }
    if (g.okButton) {  // the objective read, Enter
        if (now - sceneTime_ < 1.0) return;
        auto* ok = usableButton(w, "ObjectiveDialogScript.OkButtonClicked");
        if (!ok) ok = usableButton(w, "ObjectiveFreeMode.OkButtonClicked");
        if (ok) {
            ok->click();
            startTime_ = now;
        }
        return;
    }
    if (startTime_ < 0) return;
    if (g.doorButton) {  // the bus stands in the bay: open the door
        release(w);
        if (auto* door = usableButton(w, "ParkingPositionScript.DoorOpenButtonClicked")) door->click();
        haveStop_ = false;
        return;
    }
    remember(g);

    bool towardsStop = false;
    float stopDistance = 0;
    std::vector<Vec3> path = plan(g, towardsStop, stopDistance);
    const float speed = g.speedKmh / 3.f;  // the dial shows three units a metre a second
    const bool reversing = (held_ & bit(Key::Down)) && reversingUntil_ > now;

    // Unsticking: standing still while wanting to go means the bus is against something. Back
    // off for two seconds, twice; then R.
    if (reversing) {
        key(w, Key::Up, false);
        key(w, Key::Down, true);
        return;
    }
    if (reversingUntil_ > 0) {
        key(w, Key::Down, false);
        key(w, Key::Left, false);
        key(w, Key::Right, false);
        reversingUntil_ = -1;
        stuckSince_ = now;
    }

    // Where to steer: a point ahead on the pictured way.
    // A driver looks further ahead the faster the bus goes, and steers for where the bus will be
    // once the hands have moved, not where it was when seen.
    const float lookAhead = std::clamp(8.f + 1.0f * speed, 10.f, 20.f);
    Vec3 aim = path.back();
    float left = lookAhead;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        float seg = glm::length(path[i + 1] - path[i]);
        if (seg >= left) {
            aim = path[i] + (path[i + 1] - path[i]) * (left / seg);
            break;
        }
        left -= seg;
    }
    const Vec3 right{g.busForward.z, 0, -g.busForward.x};
    const Vec3 d = aim - (g.busPosition + g.busForward * (speed * reactionSeconds));
    const float lx = glm::dot(d, right), lz = glm::dot(d, g.busForward);
    const float curvature = 2 * lx / std::max(1.f, lx * lx + lz * lz);
    const float want = std::clamp(std::atan(curvature * kWheelbase) / kMaxSteerAngle, -1.f, 1.f);
    const bool r = held_ & bit(Key::Right), l = held_ & bit(Key::Left);
    if (want > 0.2f || (r && want > 0.06f)) {
        key(w, Key::Left, false);
        key(w, Key::Right, true);
    } else if (want < -0.2f || (l && want < -0.06f)) {
        key(w, Key::Right, false);
        key(w, Key::Left, true);
    } else {
        key(w, Key::Left, false);
        key(w, Key::Right, false);
    }

    // How fast: cruising, slower into a turn, braking into the stop.
    float target = cruiseKmh / 3.6f;
    float travelled = 0;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        travelled += glm::length(path[i] - path[i - 1]);
        Vec3 a = unit(path[i] - path[i - 1]), b = unit(path[i + 1] - path[i]);
        if (glm::dot(a, b) < 0.85f && travelled < 45) target = std::min(target, cornerKmh / 3.6f);
    }
    if (std::abs(want) > 0.7f) target = std::min(target, cornerKmh / 3.6f);
    bool atStop = false;
    if (towardsStop) {
        float room = stopDistance - 0.3f;
        target = std::min(target, std::sqrt(std::max(0.f, 2 * 1.5f * room)));
        if (room < 0.5f) atStop = true;
    }
    if (atStop) {
        // In the bay: brake to a stand, letting go just before it (a person feels it coming).
        key(w, Key::Up, false);
        key(w, Key::Down, speed > 1.2f);
        stuckSince_ = -1;
        return;
    }
    key(w, Key::Up, speed < target - 0.3f);
    key(w, Key::Down, speed > target + 1.5f && speed > 1.5f);

    if (target > 1 && speed < 0.4f) {
        if (stuckSince_ < 0) stuckSince_ = now;
        if (now - stuckSince_ > 2.5) {
            if (unstickTries_ < 2) {
                ++unstickTries_;
                key(w, Key::Up, false);
                key(w, Key::Down, true);
                // Back out with the wheels turned the other way.
                bool wasRight = want > 0;
                key(w, wasRight ? Key::Right : Key::Left, false);
                key(w, wasRight ? Key::Left : Key::Right, true);
                reversingUntil_ = now + 2.0;
            } else {
                w.input().queueKeyTap(Key::R);
                ++resets_;
                unstickTries_ = 0;
                stuckSince_ = now;
            }
        }
    } else if (speed > 2) {
        stuckSince_ = -1;
        if (speed > 5) unstickTries_ = 0;
    }
}

}  // namespace tools
