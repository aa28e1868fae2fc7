#pragma once
// The UI model (engine/ui) laid out on the canvas, drawn, and hit-tested for pointer routing.
// Rects are canvas units (reference 1280x720, height-matched), origin top-left, y down.
#include <vector>

#include "engine/core/catalogue.hpp"
#include "engine/core/world.hpp"
#include "engine/render/ui_draw.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine::render {

struct UiElement {
    GameObject* object = nullptr;
    Rect rect;  // before `transform`: the laid-out rect in its parent's turned frame
    int canvasOrder = 0;
    /// Turn and scale of the element and its ancestors about their pivots (canvas units).
    Affine2 transform;
    /// Where a control (an enabled Button or InputField) takes a touch, in the frame of `rect`:
    /// the rect grown to Canvas::kMinTargetDp where it is smaller, kept inside the safe area.
    /// Equal to `rect` for everything else.
    Rect target;
};

/// A label's text shrinks to fit its rect down to this share of its font size, and never below
/// kLabelSmallestSize canvas units: a longer translation fits where the English did.
inline constexpr float kLabelShrinkFloor = 0.6f;
inline constexpr float kLabelSmallestSize = 10.f;
/// How a Text component is drawn: its size, colour, wrapping and alignment, shrinking to fit.
TextStyle labelStyle(const engine::Text& t);

/// The rect of `rt` inside `parent`: anchors pick a region of the parent, sizeDelta grows it,
/// the pivot sits at the anchors' pivot point plus anchoredPosition.
Rect layoutRect(const RectTransform& rt, const Rect& parent);

/// Every active object under a live Canvas, in draw order: canvases by sortingOrder (scene order
/// on ties), then parents before children in child order. Objects without a RectTransform take
/// their parent's rect. Anchors place an element in its parent's safe part (Canvas::safeInsets):
/// an element stretched over the whole of its parent (a backdrop, a dialog's shade) still covers
/// it edge to edge, and its children are placed in the safe part.
std::vector<UiElement> layoutUi(World& world, const Canvas& canvas);
/// The same into `out`, reusing its storage.
void layoutUi(World& world, const Canvas& canvas, std::vector<UiElement>& out);

/// Draws images, texts and input fields of the laid-out elements. `time` (unscaled seconds)
/// blinks the caret of a focused input field. Texts and placeholders are shown in the language of
/// `languages` (as written when null); what a player typed is shown as typed.
void drawUi(const std::vector<UiElement>& elements, UiDrawList& out, Font& font, double time,
            const Languages* languages = nullptr);

/// Shades the screen's unsafe edges (Canvas::safeInsets of `out`'s canvas), so a desktop run with
/// --safe-area shows where a phone's notch, corners and gesture bar would be. Nothing without insets.
void drawUnsafeEdges(UiDrawList& out);

struct UiHit {
    GameObject* object = nullptr;      // the topmost element under the point
    engine::Button* button = nullptr;  // on that element or its nearest ancestor
    engine::InputField* inputField = nullptr;
    engine::Image* image = nullptr;
    Rect rect;
    explicit operator bool() const { return object != nullptr; }
};

/// The topmost pointer target at `point` (canvas units; turned elements are hit where they are drawn): an
/// element with an enabled raycast Image, a Button or an InputField. Empty when the point is over no UI.
/// A point on no control's drawn rect but in a control's grown touch target (UiElement::target)
/// above what it hit goes to that control.
UiHit hitTest(const std::vector<UiElement>& elements, glm::vec2 point);
UiHit hitTest(World& world, const Canvas& canvas, glm::vec2 point);

/// Window points (SDL mouse/touch units) to canvas units, for a window `windowPoints` big.
glm::vec2 windowToCanvas(glm::vec2 p, glm::ivec2 windowPoints, const Canvas& canvas);

}  // namespace engine::render
