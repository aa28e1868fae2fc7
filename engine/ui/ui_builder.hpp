#pragma once
// Building UI from code (overlays, the error screen, tests): objects placed on the reference
// canvas (1280x720, y down) by anchors, position and size, and labels on them.
#include <string>

#include "engine/core/world.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine::ui {

/// Gives `g` a RectTransform between `anchorMin` and `anchorMax` of its parent.
inline RectTransform* place(GameObject* g, Vec2 anchorMin, Vec2 anchorMax, Vec2 pos, Vec2 size) {
    auto* r = g->addComponent<RectTransform>();
    r->anchorMin = anchorMin;
    r->anchorMax = anchorMax;
    r->anchoredPosition = pos;
    r->sizeDelta = size;
    return r;
}

/// A new UI object anchored between `anchorMin` and `anchorMax` of `parent`.
inline GameObject* uiObject(World& w, const std::string& name, GameObject* parent, Vec2 anchorMin,
                            Vec2 anchorMax, Vec2 pos, Vec2 size) {
    auto* g = w.createObject(name, parent);
    place(g, anchorMin, anchorMax, pos, size);
    return g;
}

/// A new UI object covering its parent.
inline GameObject* stretched(World& w, const std::string& name, GameObject* parent) {
    return uiObject(w, name, parent, {0, 0}, {1, 1}, {0, 0}, {0, 0});
}

/// A new UI object centred on its parent at `pos`, `size` big.
inline GameObject* centred(World& w, const std::string& name, GameObject* parent, Vec2 pos, Vec2 size) {
    return uiObject(w, name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
}

/// Adds a Text showing `s` at `size` points.
inline Text* label(GameObject* g, const std::string& s, int size) {
    auto* t = g->addComponent<Text>();
    t->text = s;
    t->fontSize = size;
    return t;
}

}  // namespace engine::ui
