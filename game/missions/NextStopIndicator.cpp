#include "game/missions/NextStopIndicator.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "engine/render/render_components.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/level/GameplayScript.hpp"
#include "game/missions/FinalPositionScript.hpp"
#include "game/missions/ParkingPositionScript.hpp"

namespace game {

namespace {

constexpr float kHalfWidth = 640, kHalfHeight = 360;  // the reference canvas, as the screen
constexpr float kStopArrowLength = 3;                 // m, the bay arrow's mesh

// A bay still to be reached: switched on, its marker (first child) showing, not yet parked in.
bool open(engine::GameObject& bay) {
    if (!bay.activeInHierarchy()) return false;
    auto* marker = bay.child(0);
    if (!marker || !marker->activeSelf()) return false;
    auto* stop = bay.getComponent<StopBay>();
    return stop && stop->open();
}

}  // namespace

void NextStopIndicator::start() {
    cameras_.clear();
    bays_.clear();
    for (auto* c : world().findObjectsOfType<engine::render::Camera>(true))
        cameras_.push_back(engine::refTo<engine::Component>(c));
    for (auto* b : world().findObjectsOfType<ParkingPositionScript>(true))
        bays_.push_back(engine::refTo<engine::Component>(b));
    for (auto* b : world().findObjectsOfType<FinalPositionScript>(true))
        bays_.push_back(engine::refTo<engine::Component>(b));
}

void NextStopIndicator::lateUpdate() {
    engine::GameObject* arrow = pointer.get();
    pointing_ = false;
    const engine::render::Camera* cam = nullptr;
    for (auto& r : cameras_)
        if (auto* c = static_cast<const engine::render::Camera*>(r.get());
            c && c->isActiveAndEnabled() && (!cam || c->depth > cam->depth))
            cam = c;
    const bool driving = GameplayScript::isGameStarted && !GameplayScript::isGameComplete;
    engine::GameObject* bay = nullptr;
    if (cam && driving) {
        const engine::Vec3 eye = cam->gameObject().transform().position();
        for (auto& r : bays_)
            if (auto* b = r.get() ? &r.get()->gameObject() : nullptr;
                b && open(*b) &&
                (!bay || glm::length(b->transform().position() - eye) <
                             glm::length(bay->transform().position() - eye)))
                bay = b;
    }
    if (bay) {
        const engine::Transform& ct = cam->gameObject().transform();
        const float tanHalf = std::tan(glm::radians(cam->fieldOfView) * 0.5f);
        // The bay's floating arrow grows with distance once it would be drawn smaller than the
        // minimum (the arrow's length on screen is about its length x the focal length / distance).
        if (auto* over = bay->find("arrow")) {
            float dist = glm::length(over->transform().position() - ct.position());
            float s = std::max(1.f, minArrowPixels * dist * tanHalf / (kHalfHeight * kStopArrowLength));
            over->transform().setLocalScale({s, s, s});
        }
        const engine::Vec3 local = ct.inverseTransformPoint(bay->transform().position());
        const bool inView = local.z > cam->nearClipPlane &&
                            std::abs(local.x) < local.z * tanHalf * kHalfWidth / kHalfHeight * 0.92f &&
                            std::abs(local.y) < local.z * tanHalf * 0.92f;
        if (!inView) {
            // Left or right as it lies; a bay behind the camera is shown low on the screen.
            engine::Vec2 d{local.x,
                           local.z > 0 ? local.y / (local.z * tanHalf) * kHalfHeight : -std::abs(local.z)};
            if (local.z > 0) d.x = local.x / (local.z * tanHalf) * kHalfHeight;
            if (glm::length(d) < 1e-4f) d = {0, -1};
            // Below the clock and the hint at the top; the other edges keep edgeMargin.
            const float hw = kHalfWidth - edgeMargin, hh = kHalfHeight - (d.y > 0 ? topMargin : edgeMargin);
            const float k = 1 / std::max(std::abs(d.x) / hw, std::abs(d.y) / hh);
            pointing_ = true;
            if (arrow) {
                // The canvas counts y downwards; d and the arrow's turn (clockwise) count it up.
                if (auto* rt = arrow->getComponent<engine::RectTransform>())
                    rt->anchoredPosition = {d.x * k, -d.y * k};
                arrow->transform().setLocalEulerAngles({0, 0, -glm::degrees(std::atan2(d.x, d.y))});
            }
        }
    }
    if (arrow && arrow->activeSelf() != pointing_) arrow->setActive(pointing_);
}

void NextStopIndicator::Reflect(engine::TypeBuilder<NextStopIndicator>& t) {
    t.field("pointer", &NextStopIndicator::pointer)
        .field("edgeMargin", &NextStopIndicator::edgeMargin)
        .field("topMargin", &NextStopIndicator::topMargin)
        .field("minArrowPixels", &NextStopIndicator::minArrowPixels);
}

}  // namespace game
