#pragma once
// Keyboard and gamepad focus for the UI: Tab (and the arrows or d-pad) moves a visible focus ring
// between the buttons a player could touch now, Enter (pad A) presses the focused one, or with no
// focus shown the open dialog's default button; Esc (pad B) presses its cancel button. A button
// hidden under a dialog's cover is not a stop, so the focus stays inside the open dialog. While
// hold controls (pedals) are on screen the arrows drive, and only Tab moves the focus.
#include <functional>
#include <vector>

#include "engine/render/ui_layout.hpp"

namespace engine::render {

class UiFocus : public System {
  public:
    /// Lays out the UI as it is drawn now (the renderer's canvas).
    using Layout = std::function<std::vector<UiElement>(World&)>;
    explicit UiFocus(Layout layout) : layout_(std::move(layout)) {}

    void onInput(World& world) override;
    Button* focused() const { return focused_.get(); }

  private:
    void setFocus(Button* b);
    Layout layout_;
    Ref<Button> focused_;
};

}  // namespace engine::render
