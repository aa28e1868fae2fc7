/*
 * Gathers the buses under "Cars", parks or releases them at a bay, and sets the first passenger
 * walking. takeBuses fills the list that freezeBuses reads, so it has to run first. A bus that is
 * not found is kept as an empty reference, which freezeBuses skips.
 */
#include "game/missions/BayCommon.hpp"

#include "engine/navigation/path_follower.hpp"
#include "engine/physics/rigidbody.hpp"
#include "engine/render/render_components.hpp"

namespace game::missions {

void takeBuses(engine::World& w, std::vector<engine::Ref<engine::GameObject>>& buses) {
    // Only grows the list: entries from index 4 on are left untouched.
    if (buses.size() < 4) buses.resize(4);
    engine::GameObject* cars = w.find("Cars");
    for (int i = 0; i < 4; ++i) {
        // Without "Cars", or without a child at this index, the entry is overwritten with an empty
        // reference.
        engine::GameObject* b = cars ? cars->child(i) : nullptr;
        buses[size_t(i)] = b ? b->ref() : engine::Ref<engine::GameObject>();
    }
}

void freezeBuses(const std::vector<engine::Ref<engine::GameObject>>& buses, const engine::Transform* bay,
                 bool freeze) {
    for (auto& r : buses) {
        engine::GameObject* b = r.get();
        if (!b) continue;
        // With a null bay the buses are still frozen, but where they stand.
        if (freeze && bay) {
            engine::Vec3 at = bay->position();
            b->transform().setPosition({at.x, b->transform().position().y, at.z});
            b->transform().setRotation(bay->rotation());
        }
        if (auto* rb = b->getComponent<engine::Rigidbody>()) rb->setKinematic(freeze);
    }
}

void startFirstPassengerWalk(engine::GameObject& bay) {
    engine::GameObject* group = bay.find("Characters");
    engine::GameObject* passenger = group ? group->child(0) : nullptr;
    if (!passenger) return;
    if (auto* walk = passenger->getComponent<engine::PathFollower>()) walk->setEnabled(true);
    if (auto* anim = passenger->getComponent<engine::render::Animator>()) anim->SetBool("walk", true);
}

}  // namespace game::missions
