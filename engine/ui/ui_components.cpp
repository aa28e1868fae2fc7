/*
 * Gives the UI components their behaviour and lists the fields each exposes by name through
 * Reflect. A Button turns a press into binding calls: pointerDown marks it held, pointerUp or
 * being disabled ends the hold through release, and click runs separately from that pair. Where a
 * replay service is present, it is asked before a click, down or up takes effect and can refuse
 * it. Input fields collect typed text and mask passwords for display.
 */
#include "engine/ui/ui_components.hpp"

#include <algorithm>

#include "engine/core/replay.hpp"
#include "engine/core/world.hpp"

namespace engine {

void RectTransform::Reflect(TypeBuilder<RectTransform>& t) {
    t.field("anchorMin", &RectTransform::anchorMin)
        .field("anchorMax", &RectTransform::anchorMax)
        .field("pivot", &RectTransform::pivot)
        .field("anchoredPosition", &RectTransform::anchoredPosition)
        .field("sizeDelta", &RectTransform::sizeDelta);
}

void Canvas::Reflect(TypeBuilder<Canvas>& t) { t.field("sortingOrder", &Canvas::sortingOrder); }

void Text::Reflect(TypeBuilder<Text>& t) {
    // The alignment labels stand in the order of TextAlign's enumerators; keep the two lists in
    // step.
    t.field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment,
               {"UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter", "MiddleRight",
                "LowerLeft", "LowerCenter", "LowerRight"})
        .field("wrap", &Text::wrap);
}

void Image::setFillAmount(float f) { fillAmount_ = std::clamp(f, 0.f, 1.f); }

void Image::Reflect(TypeBuilder<Image>& t) {
    t.field("sprite", &Image::sprite)
        .field("color", &Image::color)
        .field("fillMethod", &Image::fillMethod, {"None", "Horizontal", "Vertical", "Radial360"})
        .field("fillOrigin", &Image::fillOrigin)
        .field("raycastTarget", &Image::raycastTarget)
        .field("fillAmount", &Image::fillAmount_);
}

void Button::click() {
    // Checked before the replay is asked, so a click on a disabled button never reaches it.
    if (!usable()) return;
    if (auto* r = world().services.replay; r && !r->press(*this, ReplayTap::Press::Click)) return;
    auto bindings = onClick;  // a handler may replace the scene
    for (auto& b : bindings) b.invoke();
}

void Button::pointerDown() {
    // A second down while the button is held is ignored, so onDown runs once per hold.
    if (!usable() || pressed_) return;
    if (auto* r = world().services.replay; r && !r->press(*this, ReplayTap::Press::Down)) return;
    // Set before the bindings run: if one of them disables this button, onDisable sees the hold
    // and runs onUp.
    pressed_ = true;
    auto bindings = onDown;
    for (auto& b : bindings) b.invoke();
}

void Button::pointerUp() {
    // Tests the hold rather than usable(), so a button that lost interactable while held still
    // gets its release.
    if (!pressed_) return;
    if (auto* r = world().services.replay; r && !r->press(*this, ReplayTap::Press::Up)) return;
    release();
}

void Button::release() {
    // Cleared first, so an onUp binding that disables the button does not enter release again
    // through onDisable.
    pressed_ = false;
    auto bindings = onUp;
    for (auto& b : bindings) b.invoke();
}

void Button::onDisable() {
    // A hold button that vanishes under the finger is released, so a pedal never sticks.
    // The release is the button's own doing, not a press: a replay neither records nor refuses it.
    if (pressed_) release();
}

bool Button::bindsTo(std::string_view op, const int* arg) const {
    for (auto* list : {&onClick, &onDown, &onUp})
        for (auto& b : *list)
            if (b.matches(op, arg)) return true;
    return false;
}

Button* findUsableButton(World& world, std::string_view op, bool hold) {
    Button* found = nullptr;
    world.visit([&](GameObject& g) {
        // The visit continues after a match, so this test keeps the first button found from being
        // replaced by a later one.
        if (found || !g.activeInHierarchy()) return;
        auto* b = g.getComponent<Button>();
        if (!b || !b->usable()) return;
        for (auto& bd : hold ? b->onDown : b->onClick)
            if (bd.matches(op, nullptr)) found = b;
    });
    return found;
}

void Button::Reflect(TypeBuilder<Button>& t) {
    t.field("interactable", &Button::interactable)
        .field("onClick", &Button::onClick)
        .field("onDown", &Button::onDown)
        .field("onUp", &Button::onUp)
        .field("normalColor", &Button::normalColor)
        .field("pressedColor", &Button::pressedColor)
        .field("keyboardFocus", &Button::keyboardFocus)
        .field("isDefault", &Button::isDefault)
        .field("isCancel", &Button::isCancel);
}

void InputField::type(std::string_view s) {
    if (!interactable) return;
    for (char c : s) {
        // A limit of zero or below means none. With a limit of 5 and "abc" present, typing "xyz"
        // adds "xy" and drops the rest.
        if (characterLimit > 0 && int(text.size()) >= characterLimit) break;
        text.push_back(c);
    }
}

std::string InputField::displayText() const {
    if (contentType != ContentType::Password) return text;
    // One dot per code point, not per byte.
    size_t n = 0;
    // UTF-8 continuation bytes have 10 as their top two bits and are skipped: "é" is C3 A9, where
    // C3 counts and A9 does not, giving one dot.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "\xE2\x80\xA2";
    return out;
}

void InputField::Reflect(TypeBuilder<InputField>& t) {
    t.field("text", &InputField::text)
        .field("placeholder", &InputField::placeholder)
        .field("contentType", &InputField::contentType, {"Standard", "Password", "IntegerNumber", "Email"})
        .field("characterLimit", &InputField::characterLimit)
        .field("interactable", &InputField::interactable);
}

void registerUiTypes() {
    typeOf<RectTransform>();
    typeOf<Canvas>();
    typeOf<Text>();
    typeOf<Image>();
    typeOf<Button>();
    typeOf<InputField>();
}

}  // namespace engine
