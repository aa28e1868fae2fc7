#include "game/screens/LoadingScreen.hpp"

#include <cmath>

#include "engine/ui/ui_components.hpp"

namespace game {

void setActive(const engine::Ref<engine::GameObject>& r, bool on) {
    if (auto* g = r.get()) g->setActive(on);
}

void setText(const engine::Ref<engine::GameObject>& r, const std::string& text) {
    if (auto* g = r.get())
        if (auto* t = g->getComponent<engine::Text>()) t->text = text;
}

void LoadingScreen::updateLoading() {
    if (!check) return;
    if (currentAmount < 100) {
        currentAmount += speed * time().deltaTime;
        // Integer part, truncated towards zero: 57.8 reads "57%". Bounded so odd scene data
        // (a huge speed) cannot overflow the conversion.
        double shown = std::trunc(std::isfinite(currentAmount) ? double(currentAmount) : 0.0);
        shown = std::fmax(-1e9, std::fmin(1e9, shown));
        setText(TextIndicator, std::to_string(static_cast<long long>(shown)) + "%");
    } else {
        setActive(TextLoading, false);
    }
    // Full from 99 % on; the image clamps the fill to 0 ... 1.
    if (auto* g = LoadingBar.get())
        if (auto* img = g->getComponent<engine::Image>()) img->setFillAmount(currentAmount / 99.f);
}

}  // namespace game
