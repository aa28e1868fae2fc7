#pragma once
// The UI model: layout rectangles, labels, images, buttons and input fields. Drawing and pointer
// routing live in the renderer and the input layer; this file is what behaviours and the scenario
// runner see.
#include <string>
#include <vector>

#include "engine/core/behaviour.hpp"
#include "engine/core/binding.hpp"

namespace engine {

/// Rectangle in the 1280x720 reference canvas, anchored to the parent's rectangle (0..1 each way,
/// y down). With anchorMin == anchorMax the rect is `sizeDelta` big, its pivot at the anchor
/// point + anchoredPosition.
class RectTransform : public Component {
  public:
    static constexpr std::string_view kTypeName = "RectTransform";
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};
    static void Reflect(TypeBuilder<RectTransform>& t);
};

/// Root of a UI tree; its rect is the whole screen in reference units.
class Canvas : public Component {
  public:
    static constexpr std::string_view kTypeName = "Canvas";
    int sortingOrder = 0;
    static void Reflect(TypeBuilder<Canvas>& t);
};

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text : public Component {
  public:
    static constexpr std::string_view kTypeName = "Text";
    std::string text;
    int fontSize = 28;
    Color color{1, 1, 1, 1};
    TextAlign alignment = TextAlign::MiddleCenter;
    bool wrap = true;
    static void Reflect(TypeBuilder<Text>& t);
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

class Image : public Component {
  public:
    static constexpr std::string_view kTypeName = "Image";
    std::string sprite = "panel";  // name of a procedural sprite
    Color color{1, 1, 1, 1};
    FillMethod fillMethod = FillMethod::None;
    int fillOrigin = 0;
    bool raycastTarget = true;

    float fillAmount() const { return fillAmount_; }
    /// Clamped to 0..1.
    void setFillAmount(float f);
    static void Reflect(TypeBuilder<Image>& t);

  private:
    float fillAmount_ = 1;
};

/// A button: click bindings run once per press-and-release inside it; down/up bindings serve hold
/// buttons (pedals, nitro).
class Button : public Component {
  public:
    static constexpr std::string_view kTypeName = "Button";
    bool interactable = true;
    std::vector<Binding> onClick;
    std::vector<Binding> onDown;
    std::vector<Binding> onUp;
    Color normalColor{1, 1, 1, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    /// Keyboard or gamepad focus is on it: drawn with a ring, Enter presses it.
    bool keyboardFocus = false;
    /// The dialog's default button: Enter (pad A) presses it while nothing has the focus ring.
    bool isDefault = false;
    /// The dialog's cancel button: Esc (Back, pad B) presses it.
    bool isCancel = false;

    bool pressed() const { return pressed_; }
    /// Whether a player could press it now: live, interactable.
    bool usable() const { return isActiveAndEnabled() && interactable; }
    /// A full click (down, up inside): runs the click bindings.
    void click();
    void pointerDown();
    void pointerUp();
    /// True when any binding of the button calls `op` (with `arg` when given).
    bool bindsTo(std::string_view op, const int* arg) const;
    void onDisable() override;
    static void Reflect(TypeBuilder<Button>& t);

  private:
    void release();
    bool pressed_ = false;
};

enum class ContentType { Standard, Password, IntegerNumber, Email };

class InputField : public Component {
  public:
    static constexpr std::string_view kTypeName = "InputField";
    std::string text;
    std::string placeholder;
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;  // 0 = none
    bool focused = false;
    bool interactable = true;
    /// Appends typed text (respecting the limit).
    void type(std::string_view s);
    /// What a person sees: dots for passwords.
    std::string displayText() const;
    static void Reflect(TypeBuilder<InputField>& t);
};

/// The first button a player could press now (active, interactable) whose click (or, with
/// `hold`, press) bindings call `op`; null when none is on screen. Keyboard and gamepad shortcuts
/// go through it, so a key does exactly what touching the visible button does.
Button* findUsableButton(World& world, std::string_view op, bool hold = false);

void registerUiTypes();

}  // namespace engine
