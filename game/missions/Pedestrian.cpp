/*
 * Moves a person from corner to corner with a small state machine stepped in fixedUpdate().
 * Waiting turns to Crossing when the signal leaves enough red time, and reaching the far corner
 * advances at_ and returns to Waiting. busComing() is asked first and can turn either state into
 * Aside. All distances are measured flat, so height never affects a decision.
 */
#include "game/missions/Pedestrian.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/world.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/render_components.hpp"
#include "game/missions/JunctionSignal.hpp"

namespace game {

namespace {
constexpr float kBusHalfLength = 6.f, kBusHalfWidth = 1.25f;
constexpr float kBusLookAhead = 1.5f;  // s of the bus's travel (plus 2 m) a person keeps clear of
constexpr float kSpare = 0.5f;         // s a crossing must leave before the cars' green
constexpr float kKerbs = 3.f;          // m of pavement in a crossing's length, either end together
}  // namespace

void Pedestrian::onEnable() {
    // The search keeps a person from being listed twice if enabled again.
    if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

Pedestrian::~Pedestrian() { std::erase(live_, this); }

void Pedestrian::onDisable() { std::erase(live_, this); }

bool Pedestrian::busComing() const {
    auto* bus = world().findWithTag("Player");
    if (!bus) return false;
    const engine::Transform& t = bus->transform();
    engine::Vec3 fwd = t.forward();
    fwd.y = 0;
    if (glm::length(fwd) < 1e-4f) return false;
    fwd = glm::normalize(fwd);
    engine::Vec3 rel = transform().position() - t.position();
    rel.y = 0;
    const float ahead = glm::dot(rel, fwd);
    const float across = glm::length(rel - fwd * ahead);
    const auto* rb = bus->getComponent<engine::Rigidbody>();
    const float speed = rb ? std::max(0.f, glm::dot(rb->velocity(), fwd)) : 0.f;
    // At 10 m/s the zone reaches 6 + 2 + 15 = 23 m ahead of the bus's origin and 2.25 m to either
    // side. A reversing bus counts as standing still.
    return ahead > -kBusHalfLength && ahead < kBusHalfLength + 2.f + speed * kBusLookAhead &&
           across < kBusHalfWidth + 1.f;
}

void Pedestrian::walkTo(const engine::Vec3& to, float dt) {
    engine::Transform& t = transform();
    engine::Vec3 d = to - t.position();
    d.y = 0;
    const float len = glm::length(d);
    const float step = speed * dt;
    // Landing exactly on the target prevents overshoot, and also keeps a zero length out of the
    // division below.
    if (len <= step) {
        t.setPosition({to.x, t.position().y, to.z});
        return;
    }
    d /= len;
    t.setPosition(t.position() + d * step);
    t.setEulerAngles({0, glm::degrees(std::atan2(d.x, d.z)), 0});
}

void Pedestrian::fixedUpdate() {
    // One corner gives no leg to walk, and an empty list would make the modulo below divide by
    // zero.
    if (corners.size() < 2) return;
    const float dt = time().fixedDeltaTime;
    auto* anim = gameObject().getComponent<engine::render::Animator>();
    const engine::Vec3 from = corners[std::size_t(at_) % corners.size()];
    const engine::Vec3 to = corners[std::size_t(at_ + 1) % corners.size()];
    engine::Vec3 dir = to - from;
    dir.y = 0;
    if (state_ != State::Aside && busComing()) {
        // Out of the bus's way: back to the kerb it came from, whichever is nearer.
        asideFrom_ =
            glm::length(transform().position() - from) < glm::length(transform().position() - to) ? from : to;
        state_ = State::Aside;
    }
    switch (state_) {
        case State::Aside:
            walkTo(asideFrom_, dt * 2);  // a quick step
            if (!busComing()) {
                // Retreating to the far kerb counts as having crossed, so the next leg starts
                // there. The exact comparison works because asideFrom_ was copied from the same
                // corner.
                if (asideFrom_ == to) at_ = int((std::size_t(at_) + 1) % corners.size());
                state_ = State::Waiting;
            }
            break;
        case State::Waiting: {
            // The street in front runs across the way this person walks: its traffic must be held
            // long enough for the whole crossing.
            const engine::Vec3 street{-dir.z, 0, dir.x};
            // Corners 18 m apart at 1.5 m/s need (18 - 3) / 1.5 + 0.5 = 10.5 s of remaining red.
            // Without a signal the person keeps waiting.
            const float need = std::max(0.f, glm::length(dir) - kKerbs) / std::max(speed, 0.1f) + kSpare;
            const auto* s = signal.get();
            if (s && s->lightFor(street) == JunctionSignal::Light::Red && s->secondsUntilGreen(street) > need)
                state_ = State::Crossing;
            break;
        }
        case State::Crossing:
            walkTo(to, dt);
            if (glm::length(engine::Vec3(to.x, 0, to.z) -
                            engine::Vec3(transform().position().x, 0, transform().position().z)) < 0.05f) {
                at_ = int((std::size_t(at_) + 1) % corners.size());
                state_ = State::Waiting;
            }
            break;
    }
    if (anim) anim->SetBool(anim->walkParameter, state_ != State::Waiting);
}

void Pedestrian::Reflect(engine::TypeBuilder<Pedestrian>& t) {
    t.field("corners", &Pedestrian::corners)
        .field("signal", &Pedestrian::signal)
        .field("speed", &Pedestrian::speed)
        .validate([](const Pedestrian& p) -> std::string {
            // Written as a negation so that NaN is rejected too.
            if (!(p.speed > 0)) return "speed must be positive";
            return {};
        });
}

}  // namespace game
