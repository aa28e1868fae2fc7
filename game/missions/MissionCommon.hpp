#pragma once
// Steps the traffic, on-foot and hotel missions share: tags, the garage's bus number, the vehicle
// camera, and diagnostics that name the object they come from.
#include <string_view>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/physics/follow_camera.hpp"
#include "engine/ui/ui_components.hpp"

namespace game::missions {

/// The garage sells buses 1 to 16; lists indexed by "SelectedBus" hold one entry per bus.
inline constexpr int kBusCount = 16;

/// The object whose collider touched a volume carries `tag`.
inline bool tagged(const engine::Component& collider, std::string_view tag) {
    return collider.gameObject().tag() == tag;
}

/// "SelectedBus" as stored (default 1); may be outside 1..16 when the store holds a bad value.
int selectedBus(engine::World& w);

/// Entry SelectedBus - 1 of `list`, or null when the number is outside the list or the entry is
/// empty; then writes one diagnostic naming `who` and the number.
template <class T>
T* busEntry(engine::World& w, const std::vector<engine::Ref<T>>& list, const engine::Component& who,
            std::string_view field);

/// The vehicle camera (the FollowCamera, found even while its rig is switched off).
engine::FollowCamera* vehicleCamera(engine::World& w);

/// Points the vehicle camera at `target`; `followVelocity` on trails the travel direction.
void followWith(engine::World& w, engine::GameObject* target, bool followVelocity);

/// Enables or disables a UI image as a component (its object stays as it is).
inline void enableImage(const engine::Ref<engine::Image>& img, bool on) {
    if (auto* i = img.get()) i->setEnabled(on);
}

/// Makes the body of a bus (the object or its Rigidbody) kinematic or physical again.
void setBusKinematic(engine::GameObject* bus, bool kinematic);

/// A diagnostic about level data: "[engine] <Class> on "<path>": <what>".
void dataProblem(const engine::Component& who, std::string_view what);

std::string describeBusNumber(int n);

template <class T>
T* busEntry(engine::World& w, const std::vector<engine::Ref<T>>& list, const engine::Component& who,
            std::string_view field) {
    int n = selectedBus(w);
    if (n < 1 || n > int(list.size())) {
        dataProblem(who, std::string(field) + ": " + describeBusNumber(n) + " has no entry (1.." +
                             std::to_string(list.size()) + ")");
        return nullptr;
    }
    T* e = list[size_t(n - 1)].get();
    if (!e) dataProblem(who, std::string(field) + " entry " + std::to_string(n) + " is empty");
    return e;
}

}  // namespace game::missions
