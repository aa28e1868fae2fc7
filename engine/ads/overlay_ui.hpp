#pragma once
// The simulated ads' on-screen overlays: one persistent view each, built with engine/ui's builder.
#include <string>

#include "engine/core/world.hpp"
#include "engine/ui/ui_builder.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine::overlay {

using ui::label;
using ui::stretched;
using ui::uiObject;

/// The overlay of type View in the scene that survives scene changes, built on first use on a
/// full-screen canvas drawn above `sortingOrder`'s neighbours.
template <class View>
View& ensureView(World& w, const std::string& name, int sortingOrder) {
    for (auto& r : w.persistentScene().roots)
        if (auto* v = r->getComponent<View>()) return *v;
    auto* root = stretched(w, name, nullptr);
    w.dontDestroyOnLoad(root);
    root->addComponent<Canvas>()->sortingOrder = sortingOrder;
    auto* v = root->addComponent<View>();
    v->build();
    return *v;
}

}  // namespace engine::overlay
