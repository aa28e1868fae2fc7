#include "tools/humandriver/human_driver.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/physics/box_collider.hpp"
#include "engine/physics/follow_camera.hpp"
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
constexpr float kFollowGap = 11.f;  // m from the bus's centre to a car's it keeps behind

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
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Space, Key::W, Key::A, Key::S, Key::D})
        key(w, k, false);
}

bool HumanDriver::used(const Sight& s) const {
    const auto& list = s.kind == Sight::Stop ? usedBays_ : usedSpots_;
    for (const Vec3& p : list)
        if (glm::length(p - s.position) < 3) return true;
    return false;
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
    g.exitButton = usableButton(w, "ExitCarScript.ExitCarClicked");
    g.enterButton = usableButton(w, "PlayerSitInCar.EnterButtonClicked");
    // A dialog or a prompt offering its default button: what Enter presses.
    g.prompt = false;
    for (auto* b : w.findObjectsOfType<engine::Button>())
        if (b->isDefault && b->usable()) g.prompt = true;
    bool dialShown = false;
    if (auto* dial = w.findObjectOfType<game::SpeedMeter>())
        if (auto* t = dial->busSpeedText.get(); t && t->gameObject().activeInHierarchy()) {
            g.speedKmh = float(std::atof(t->text.c_str()));
            dialShown = true;
        }
    g.atWheel = dialShown;
    // The hint line sends the walker back to the bus.
    for (auto* t : w.findObjectsOfType<engine::Text>())
        if (t->gameObject().activeInHierarchy() && t->text.find("to the bus") != std::string::npos)
            g.backToBus = true;
    if (auto* m = w.findObjectOfType<engine::VehicleManager>())
        if (auto* v = m->currentVehicle()) {
            g.busPosition = flat(v->transform().position());
            g.busForward = unit(flat(v->transform().forward()));
        }
    const auto* cam = mainCamera(w);
    if (!cam) return g;
    const engine::Transform& ct = cam->gameObject().transform();
    g.viewForward = unit(flat(ct.forward()));
    // On foot the speedometer is gone and the camera follows the figure in the middle of the
    // picture, not the bus.
    if (auto* follow = w.findObjectOfType<engine::FollowCamera>(); follow && !dialShown)
        if (auto* t = follow->target.get(); t && t->activeInHierarchy()) {
            bool onBus = false;
            if (auto* m = w.findObjectOfType<engine::VehicleManager>())
                if (auto* v = m->currentVehicle())
                    for (auto* p = t; p; p = p->parent()) onBus = onBus || p == &v->gameObject();
            if (!onBus) {
                g.onFoot = true;
                g.walker = flat(t->transform().position());
            }
        }
    const Vec3 eye = ct.position();
    const float tanHalf = std::tan(glm::radians(cam->fieldOfView) * 0.5f);
    auto& ps = engine::PhysicsSystem::of(w);
    auto& physics = ps.physics();
    // In the picture: in front of the camera, inside the frame, and nothing solid in between but
    // the thing itself (`self`, when it has a body).
    auto visible = [&](Vec3 p, const engine::GameObject* self = nullptr) {
        Vec3 local = ct.inverseTransformPoint(p);
        if (local.z < cam->nearClipPlane || local.z > cam->farClipPlane) return false;
        if (std::abs(local.x) > local.z * tanHalf * kAspect || std::abs(local.y) > local.z * tanHalf)
            return false;
        auto hit = physics.raycast(eye, p + Vec3(0, 0.3f, 0));
        if (!hit || hit->distance > glm::length(p - eye) - 1.f) return true;
        if (auto* c = self ? ps.colliderOf(hit->collider) : nullptr)
            for (auto* o = &c->gameObject(); o; o = o->parent())
                if (o == self) return true;
        return false;
    };
    if (auto* m = w.findObjectOfType<engine::VehicleManager>())
        if (auto* v = m->currentVehicle())
            g.busInView = visible(v->transform().position() + Vec3(0, 1.5f, 0), &v->gameObject());
    for (auto* r : w.findObjectsOfType<engine::render::MeshRenderer>()) {
        if (!r->isActiveAndEnabled()) continue;
        if (r->mesh == "route_arrows") {
            for (auto& a : r->gameObject().children())
                if (a->activeInHierarchy() && visible(a->transform().position()))
                    g.seen.push_back({Sight::RouteArrow, flat(a->transform().position()),
                                      unit(flat(a->transform().forward()))});
        } else if (r->mesh == "parking_bay") {
            // A bay the bus fits in, or a small spot for a person on foot.
            engine::Transform& bay = r->gameObject().transform();
            if (visible(bay.position()))
                g.seen.push_back({r->length >= 8 ? Sight::Stop : Sight::Spot, flat(bay.position()),
                                  unit(flat(bay.forward()))});
        } else if (r->mesh == "car") {
            engine::Transform& car = r->gameObject().transform();
            if (visible(car.position() + Vec3(0, 1, 0), &r->gameObject()))
                g.seen.push_back({Sight::Car, flat(car.position()), unit(flat(car.forward()))});
        }
    }
    return g;
}

// Arrows seen join those remembered; arrows the bus has driven past are forgotten.
void HumanDriver::remember(const Glance& g) {
    for (const Sight& s : g.seen) {
        if (s.kind == Sight::Car) {
            // A car stays in mind a while: right ahead of the bus it is hidden behind it.
            bool known = false;
            for (SeenCar& c : cars_)
                if (glm::length(c.at(g.time, g.busForward) - s.position) < 4) {
                    // How fast it goes along the bus's way, judged from where it was.
                    if (g.time - c.seenAt > 1e-3) {
                        float v = glm::dot(s.position - c.position, g.busForward) / float(g.time - c.seenAt);
                        c.speed = 0.9f * c.speed + 0.1f * v;
                    }
                    c.position = s.position;
                    c.seenAt = g.time;
                    known = true;
                }
            if (!known) cars_.push_back({s.position, g.time, 0.f});
            continue;
        }
        if (s.kind == Sight::Spot) {
            // On foot: the nearest spot not yet visited is the one to walk to.
            const Vec3 me = g.onFoot ? g.walker : g.busPosition;
            if (!used(s) && (!haveSpot_ || glm::length(s.position - spot_.position) < 5 ||
                             glm::length(s.position - me) < glm::length(spot_.position - me))) {
                spot_ = s;
                haveSpot_ = true;
            }
            continue;
        }
        if (s.kind == Sight::Stop) {
            if (used(s)) continue;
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
    // Out of sight for a while, a car is let go; one close ahead, which the bus itself hides from
    // the camera, is kept in mind longer.
    std::erase_if(cars_, [&](const SeenCar& c) {
        const Vec3 d = c.at(g.time, g.busForward) - g.busPosition;
        const float ahead = glm::dot(d, g.busForward);
        const float side = std::abs(d.x * g.busForward.z - d.z * g.busForward.x);
        const bool hiddenByBus = ahead > 0 && ahead < 22 && side < 3;
        return g.time - c.seenAt > (hiddenByBus ? 15 : 4);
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
        cars_.clear();
        usedBays_.clear();
        usedSpots_.clear();
        haveSpot_ = false;
        lastEnter_ = lastE_ = bayUsedAt_ = -10;
        haveStop_ = false;
        held_ = 0;
        startTime_ = endTime_ = -1;
        sceneTime_ = w.time().time;
        stuckSince_ = reversingUntil_ = -1;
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
    if (g.prompt) {
        // A dialog or prompt: hands off the keys, read it, Enter. The objective is read for the
        // course to be taken at full speed; a dialog that comes up in a bay (the hotel's, the
        // door) means that bay is done with, and one on a spot the same for the spot.
        release(w);
        if (startTime_ < 0 && now - sceneTime_ < 1.0) return;
        if (now - lastEnter_ < 0.6) return;  // the last press is still being answered
        if (g.okButton && startTime_ < 0) {
            fullSpeed_ = false;
            for (auto* t : w.findObjectsOfType<engine::Text>())
                if (t->text.find("full speed") != std::string::npos) fullSpeed_ = true;
            startTime_ = now;
        }
        if (haveStop_ && glm::length(stop_.position - g.busPosition) < 10) {
            usedBays_.push_back(stop_.position);
            haveStop_ = false;
            bayUsedAt_ = now;
        }
        if (g.onFoot && haveSpot_ && glm::length(spot_.position - g.walker) < 4) {
            usedSpots_.push_back(spot_.position);
            haveSpot_ = false;
        }
        w.input().queueKeyTap(Key::Return);
        lastEnter_ = now;
        return;
    }
    if (startTime_ < 0) return;
    if (g.onFoot) {
        remember(g);
        walk(w, g);
        return;
    }
    if (!g.atWheel) {  // neither walking nor driving (a cutscene): wait for it
        release(w);
        return;
    }
    if (held_ & (bit(Key::W) | bit(Key::A) | bit(Key::S) | bit(Key::D))) release(w);
    // Parked in the bay just done with and asked to get out: E.
    if (g.exitButton && now - bayUsedAt_ < 5 && now - lastE_ > 1) {
        release(w);
        w.input().queueKeyTap(Key::E);
        lastE_ = now;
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
    float target = (fullSpeed_ ? 200.f : cruiseKmh) / 3.6f;
    float travelled = 0;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
        travelled += glm::length(path[i] - path[i - 1]);
        Vec3 a = unit(path[i] - path[i - 1]), b = unit(path[i + 1] - path[i]);
        if (glm::dot(a, b) < 0.85f && travelled < 45 && !fullSpeed_)
            target = std::min(target, cornerKmh / 3.6f);
    }
    if (std::abs(want) > 0.7f && !fullSpeed_) target = std::min(target, cornerKmh / 3.6f);
    // A car ahead in the lane: keep behind it, closing up slowly.
    for (const SeenCar& c : cars_) {
        const Vec3 d = c.at(g.time, g.busForward) - g.busPosition;
        const float ahead = glm::dot(d, g.busForward), side = glm::dot(d, right);
        if (ahead > 0 && ahead < 45 && std::abs(side) < 2.5f)
            target = std::min(target, std::max(0.f, std::max(0.f, c.speed) + (ahead - kFollowGap) * 0.5f));
    }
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

// On foot: to the spot not yet visited that it has seen (the fine's, the valet's). With a spot
// done it waits for what comes next, unless the hint line sends it back to the bus: then to the
// bus once it is in the picture, and in with E when "Enter bus" shows. Nothing to make for: it
// turns round looking. The walker goes where the keys point as seen from the camera, so W walks
// ahead and W with A or D bears round.
void HumanDriver::walk(engine::World& w, const Glance& g) {
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right, Key::Space}) key(w, k, false);
    const double now = w.time().time;
    Vec3 goal{0};
    if (haveSpot_ && !used(spot_)) {
        goal = spot_.position;
    } else if (g.enterButton && g.backToBus) {
        release(w);
        if (now - lastE_ > 1) {
            w.input().queueKeyTap(Key::E);
            lastE_ = now;
        }
        return;
    } else if (!usedSpots_.empty() && g.backToBus && g.busInView) {
        goal = g.busPosition;
    } else if (!usedSpots_.empty() && !g.backToBus) {
        release(w);  // done here: wait for what comes next
        return;
    } else {
        key(w, Key::W, false);
        key(w, Key::A, false);
        key(w, Key::S, false);
        key(w, Key::D, true);
        return;
    }
    const Vec3 d = goal - g.walker;
    if (glm::length(d) < 0.6f) {
        release(w);
        return;
    }
    const Vec3 fwd = g.viewForward, right{fwd.z, 0, -fwd.x};
    const float angle = std::atan2(glm::dot(d, right), glm::dot(d, fwd));
    key(w, Key::S, false);
    key(w, Key::W, std::abs(angle) < 2.f);
    key(w, Key::D, angle > 0.35f);
    key(w, Key::A, angle < -0.35f);
}

}  // namespace tools
