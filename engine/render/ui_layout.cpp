#include "engine/render/ui_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine::render {
namespace {

glm::vec4 toVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

TextStyle labelStyle(const engine::Text& t) {
    TextStyle st;
    st.size = float(std::max(1, t.fontSize));
    st.minSize = std::max(kLabelSmallestSize, st.size * kLabelShrinkFloor);
    st.color = toVec(t.color);
    st.wrap = t.wrap;
    const int i = int(t.alignment);
    st.halign = std::array<HAlign, 3>{HAlign::Left, HAlign::Center, HAlign::Right}[std::size_t(i % 3)];
    st.valign = std::array<VAlign, 3>{VAlign::Top, VAlign::Middle,
                                      VAlign::Bottom}[std::size_t(std::clamp(i / 3, 0, 2))];
    return st;
}

namespace {

/// The element's own turn (local z angle) and scale (local x, y) about its pivot.
Affine2 localTransform(GameObject& go, const RectTransform& rt, const Rect& r) {
    const Transform& t = go.transform();
    const glm::vec2 scale{t.localScale().x, t.localScale().y};
    // The identity test yields an exact 0 without going through Euler angles, so an unturned,
    // unscaled element passes the exact comparison below and costs no matrix work.
    const float angle = t.localRotation() == Quat{1, 0, 0, 0} ? 0.f : t.localEulerAngles().z;
    if (angle == 0 && scale == glm::vec2(1)) return {};
    const glm::vec2 pivot{r.x + rt.pivot.x * r.w, r.y + rt.pivot.y * r.h};
    return Affine2::about(pivot, angle, scale);
}

/// What a parent gives its children: the rect they stretch over and the part they anchor in.
struct Frame {
    Rect full, safe;
};

/// `r` grown to at least `min` on each side about its centre, then moved (or cut) to lie in `safe`.
Rect grownTarget(const Rect& r, float min, const Rect& safe) {
    Rect t = r;
    if (t.w < min) t.x -= (min - t.w) / 2, t.w = min;
    if (t.h < min) t.y -= (min - t.h) / 2, t.h = min;
    auto fit = [](float& pos, float& len, float lo, float span) {
        if (len > span) len = std::max(span, 0.f);
        pos = std::clamp(pos, lo, lo + span - len);
    };
    // Only a control that lies in the safe area is kept there: one placed outside on purpose
    // (scrolled away, parked off screen) keeps its own place.
    const bool inside = r.x >= safe.x - 0.5f && r.y >= safe.y - 0.5f && r.x + r.w <= safe.x + safe.w + 0.5f &&
                        r.y + r.h <= safe.y + safe.h + 0.5f;
    if (inside) {
        fit(t.x, t.w, safe.x, safe.w);
        fit(t.y, t.h, safe.y, safe.h);
    }
    return t;
}

bool stretchedOver(const RectTransform& rt) {
    return rt.anchorMin == glm::vec2(0) && rt.anchorMax == glm::vec2(1) && rt.sizeDelta == glm::vec2(0) &&
           rt.anchoredPosition == glm::vec2(0);
}

/// `r` moved the least way that puts it in `area` (its top-left edge kept when it is larger).
Rect movedInto(Rect r, const Rect& area) {
    r.x = std::max(area.x, std::min(r.x, area.x + area.w - r.w));
    r.y = std::max(area.y, std::min(r.y, area.y + area.h - r.h));
    return r;
}

bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

struct Collect {
    const Rect& screen;
    const Rect& safeArea;
    float minTarget;  // canvas units
    std::vector<UiElement>& out;

    void operator()(GameObject& go, const Frame& parent, const Affine2& parentTransform, int order) const {
        if (!go.activeSelf()) return;
        Frame f = parent;
        Affine2 a = parentTransform;
        if (auto* rt = go.getComponent<RectTransform>(); rt && rt->enabled()) {
            if (!stretchedOver(*rt)) f.full = f.safe = layoutRect(*rt, parent.safe);
            if (Affine2 local = localTransform(go, *rt, f.full); !local.identity())
                a = parentTransform * local;
        }
        const auto* b = go.getComponent<engine::Button>();
        const auto* in = go.getComponent<engine::InputField>();
        const bool control = (b && b->enabled()) || (in && in->enabled());
        // A control on the screen that reaches into a notch, a rounded corner or the gesture bar
        // is moved in, its label and icon with it. One placed off the screen on purpose stays.
        if (control && a.identity() && overlaps(f.full, screen)) {
            const Rect moved = movedInto(f.full, safeArea);
            if (!(moved == f.full)) {
                const glm::vec2 by{moved.x - f.full.x, moved.y - f.full.y};
                f.full = moved;
                f.safe.x += by.x, f.safe.y += by.y;
            }
        }
        // Grown in the element's own frame: a turned or scaled control grows by its own scale.
        const Rect target = control && a.identity() ? grownTarget(f.full, minTarget, safeArea)
                            : control ? grownTarget(f.full, minTarget, {-1e9f, -1e9f, 2e9f, 2e9f})
                                      : f.full;
        out.push_back({&go, f.full, order, a, target});
        for (auto& ch : go.children()) (*this)(*ch, f, a, order);
    }
};

// Only an enabled Canvas ends the descent: under a disabled one the search goes on, so a canvas
// further down is still found.
void findCanvases(GameObject& go, std::vector<std::pair<int, GameObject*>>& out) {
    if (!go.activeSelf()) return;
    if (auto* c = go.getComponent<engine::Canvas>(); c && c->enabled()) {
        out.push_back({c->sortingOrder, &go});
        return;  // nested canvases draw as part of their parent
    }
    for (auto& ch : go.children()) findCanvases(*ch, out);
}

render::FillMethod fillOf(engine::FillMethod f) {
    switch (f) {
        case engine::FillMethod::Horizontal:
            return render::FillMethod::Horizontal;
        case engine::FillMethod::Vertical:
            return render::FillMethod::Vertical;
        case engine::FillMethod::Radial360:
            return render::FillMethod::Radial360;
        default:
            return render::FillMethod::None;
    }
}

}  // namespace

// Example: in a 1280x720 parent, both anchors and the pivot at (0.5, 0.5), sizeDelta (200, 100)
// and anchoredPosition (0, 50) put the pivot at (640, 410) and the rect at (540, 360), 200x100.
Rect layoutRect(const RectTransform& rt, const Rect& p) {
    const glm::vec2 amin = rt.anchorMin, amax = rt.anchorMax;
    const glm::vec2 lo{p.x + amin.x * p.w, p.y + amin.y * p.h}, hi{p.x + amax.x * p.w, p.y + amax.y * p.h};
    // With the anchors apart, sizeDelta is added to their span: anchors 0 and 1 across 1280 with a
    // delta of -40 give 1240, or 20 free on each side for a centred pivot. The floor keeps a large
    // negative delta from turning the rect inside out.
    const glm::vec2 size = glm::max(hi - lo + rt.sizeDelta, glm::vec2(0));
    const glm::vec2 pivotAt = lo + (hi - lo) * rt.pivot + rt.anchoredPosition;
    const glm::vec2 origin = pivotAt - size * rt.pivot;
    return {origin.x, origin.y, size.x, size.y};
}

void layoutUi(World& world, const Canvas& canvas, std::vector<UiElement>& out) {
    // Kept between calls so a steady frame lays out without allocating.
    thread_local std::vector<std::pair<int, GameObject*>> canvases;
    canvases.clear();
    out.clear();
    for (Scene* s : {&world.activeScene(), &world.persistentScene()})
        for (auto& root : s->roots) findCanvases(*root, canvases);
    // By sorting order, ties in scene order. An insertion sort: a scene has a few canvases, and
    // std::stable_sort takes a temporary buffer from the heap on every call.
    for (std::size_t i = 1; i < canvases.size(); ++i)
        for (std::size_t j = i; j > 0 && canvases[j].first < canvases[j - 1].first; --j)
            std::swap(canvases[j], canvases[j - 1]);
    const glm::vec2 size = canvas.size();
    const Rect screen{0, 0, size.x, size.y}, safe = canvas.safeRect();
    const Collect collect{screen, safe, Canvas::kMinTargetDp / canvas.dpPerUnit(), out};
    for (auto& [order, go] : canvases) {
        if (!go->activeInHierarchy()) continue;
        out.push_back({go, screen, order, {}, screen});
        for (auto& ch : go->children()) collect(*ch, {screen, safe}, {}, order);
    }
}

std::vector<UiElement> layoutUi(World& world, const Canvas& canvas) {
    std::vector<UiElement> out;
    layoutUi(world, canvas, out);
    return out;
}

void drawUi(const std::vector<UiElement>& elements, UiDrawList& out, Font& font, double time,
            const Languages* languages) {
    // Kept between frames, so translating the same texts again allocates nothing.
    thread_local std::string translated;
    auto inLanguage = [&](const std::string& text) {
        return languages ? languages->translate(text, translated) : std::string_view(text);
    };
    for (const UiElement& e : elements) {
        GameObject& go = *e.object;
        out.setTransform(e.transform);
        if (auto* img = go.getComponent<engine::Image>(); img && img->enabled()) {
            ImageStyle st;
            glm::vec4 c = toVec(img->color);
            if (auto* b = go.getComponent<engine::Button>(); b && b->enabled()) {
                c *= toVec(b->pressed() ? b->pressedColor : b->normalColor);
                if (!b->interactable) c *= glm::vec4(0.78f, 0.78f, 0.78f, 0.5f);
            }
            st.color = c;
            st.fill = fillOf(img->fillMethod);
            st.fillAmount = img->fillAmount();
            st.fillOrigin = img->fillOrigin;
            if (!out.image(e.rect, img->sprite, st)) out.image(e.rect, "white", st);  // unknown sprite: plain
        }
        if (auto* b = go.getComponent<engine::Button>(); b && b->keyboardFocus && b->usable()) {
            // The focus ring: four bars just outside the button, light with a dark edge.
            ImageStyle ring;
            ring.color = {1.f, 0.86f, 0.3f, 1.f};
            const float t = 5, g = 3;
            const Rect& r = e.rect;
            for (const Rect& bar :
                 {Rect{r.x - g - t, r.y - g - t, r.w + 2 * (g + t), t},
                  Rect{r.x - g - t, r.y + r.h + g, r.w + 2 * (g + t), t},
                  Rect{r.x - g - t, r.y - g, t, r.h + 2 * g}, Rect{r.x + r.w + g, r.y - g, t, r.h + 2 * g}})
                out.image(bar, "white", ring);
        }
        if (auto* t = go.getComponent<engine::Text>(); t && t->enabled() && !t->text.empty())
            out.text(e.rect, inLanguage(t->text), labelStyle(*t), font);
        if (auto* f = go.getComponent<engine::InputField>(); f && f->enabled()) {
            const float pad = 12.f;
            const Rect inner{e.rect.x + pad, e.rect.y, std::max(0.f, e.rect.w - 2 * pad), e.rect.h};
            TextStyle st;
            st.size = std::clamp(e.rect.h * 0.5f, 10.f, 40.f);
            st.valign = VAlign::Middle;
            st.wrap = false;
            const std::string shown = f->displayText();
            Rect ink{inner.x, inner.y, 0, 0};
            if (shown.empty()) {
                st.color = glm::vec4(palette::uiTextDark.vec4().r, palette::uiTextDark.vec4().g,
                                     palette::uiTextDark.vec4().b, 0.45f);
                if (!f->placeholder.empty()) out.text(inner, inLanguage(f->placeholder), st, font);
            } else {
                st.color = palette::uiTextDark.vec4();
                ink = out.text(inner, shown, st, font);
            }
            // Caret after the text, on for half of each second.
            if (f->focused && std::fmod(time, 1.0) < 0.5) {
                const float x = shown.empty() ? inner.x : ink.x + ink.w + 2.f;
                ImageStyle caret;
                caret.color = palette::uiTextDark.vec4();
                out.image(Rect{x, e.rect.y + e.rect.h * 0.2f, 2.f, e.rect.h * 0.6f}, "white", caret);
            }
        }
    }
    out.setTransform({});
}

void drawUnsafeEdges(UiDrawList& out) {
    const Canvas& cv = out.canvas();
    if (cv.safeInsets == glm::vec4(0)) return;
    const glm::vec2 size = cv.size();
    const Rect safe = cv.safeRect();
    ImageStyle st;
    st.color = {0.f, 0.f, 0.f, 0.8f};
    out.setTransform({});
    for (const Rect& band :
         {Rect{0, 0, safe.x, size.y}, Rect{safe.x + safe.w, 0, size.x - safe.x - safe.w, size.y},
          Rect{safe.x, 0, safe.w, safe.y}, Rect{safe.x, safe.y + safe.h, safe.w, size.y - safe.y - safe.h}})
        if (band.w > 0 && band.h > 0) out.image(band, "white", st);
}

namespace {

UiHit hitOf(const UiElement& e) {
    GameObject& go = *e.object;
    auto* img = go.getComponent<engine::Image>();
    UiHit hit;
    hit.object = &go;
    hit.rect = e.rect;
    hit.image = img && img->enabled() && img->raycastTarget ? img : nullptr;
    // Events go to the nearest handler up the hierarchy, as a click on a button's label does.
    for (GameObject* g = &go; g && (!hit.button || !hit.inputField); g = g->parent()) {
        if (!hit.button)
            if (auto* b = g->getComponent<engine::Button>(); b && b->enabled()) hit.button = b;
        if (!hit.inputField)
            if (auto* f = g->getComponent<engine::InputField>(); f && f->enabled()) hit.inputField = f;
        if (g->getComponent<engine::Canvas>()) break;
    }
    return hit;
}

bool isTarget(GameObject& go) {
    auto* img = go.getComponent<engine::Image>();
    auto* button = go.getComponent<engine::Button>();
    auto* field = go.getComponent<engine::InputField>();
    return (img && img->enabled() && img->raycastTarget) || (button && button->enabled()) ||
           (field && field->enabled());
}

}  // namespace

UiHit hitTest(const std::vector<UiElement>& elements, glm::vec2 point) {
    // First what is drawn under the point; then, above it, a control whose grown target reaches it.
    std::size_t drawn = elements.size();
    for (std::size_t i = elements.size(); i-- > 0;) {
        const UiElement& e = elements[i];
        if (glm::determinant(e.transform.m) == 0) continue;  // scaled to nothing: not there to hit
        const glm::vec2 local = e.transform.identity() ? point : e.transform.inverse()(point);
        if (!e.rect.contains(local) || !isTarget(*e.object)) continue;
        drawn = i;
        break;
    }
    if (drawn < elements.size()) {
        UiHit hit = hitOf(elements[drawn]);
        if (hit.button || hit.inputField) return hit;
    }
    const std::size_t above = drawn < elements.size() ? drawn + 1 : 0;
    for (std::size_t i = elements.size(); i-- > above;) {
        const UiElement& e = elements[i];
        if (e.target == e.rect || glm::determinant(e.transform.m) == 0) continue;
        const glm::vec2 local = e.transform.identity() ? point : e.transform.inverse()(point);
        if (e.target.contains(local)) return hitOf(e);
    }
    return drawn < elements.size() ? hitOf(elements[drawn]) : UiHit{};
}

UiHit hitTest(World& world, const Canvas& canvas, glm::vec2 point) {
    return hitTest(layoutUi(world, canvas), point);
}

glm::vec2 windowToCanvas(glm::vec2 p, glm::ivec2 windowPoints, const Canvas& canvas) {
    // Avoids dividing by zero for an empty window. A 640x360 window over a 1280x720 canvas maps
    // (320, 180) to (640, 360).
    const glm::vec2 wp = glm::max(glm::vec2(windowPoints), glm::vec2(1));
    return p / wp * canvas.size();
}

}  // namespace engine::render
