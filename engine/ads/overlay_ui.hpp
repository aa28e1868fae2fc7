#pragma once
// Small builders shared by the simulated ads' on-screen overlays.
#include <string>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine::overlay {

/// A UI object anchored between `anchorMin` and `anchorMax` of its parent.
inline GameObject* uiObject(World& w, const std::string& name, GameObject* parent, Vec2 anchorMin, Vec2 anchorMax,
                            Vec2 pos, Vec2 size) {
    auto* g = w.createObject(name, parent);
    auto* r = g->addComponent<RectTransform>();
    r->anchorMin = anchorMin;
    r->anchorMax = anchorMax;
    r->anchoredPosition = pos;
    r->sizeDelta = size;
    return g;
}

/// A UI object covering its parent.
inline GameObject* stretched(World& w, const std::string& name, GameObject* parent) {
    return uiObject(w, name, parent, {0, 0}, {1, 1}, {0, 0}, {0, 0});
}

inline Text* label(GameObject* g, const std::string& s, int size) {
    auto* t = g->addComponent<Text>();
    t->text = s;
    t->fontSize = size;
    return t;
}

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
