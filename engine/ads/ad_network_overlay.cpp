/*
 * Mirrors the direct ad network's state onto objects that build() makes once and leaves inactive.
 * From then on update() switches them on and off and refills them from what services.adNetwork
 * reports; the view itself remembers just the last Showing value and the running video time. The
 * one path back is the close button, whose binding runs Close(), which asks the network to close
 * the ad. The panel then goes away in update(), once showing() is None.
 */
#include "engine/ads/ad_network_overlay.hpp"

#include <algorithm>

#include "engine/ads/overlay_ui.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

namespace {

using overlay::label;
using overlay::stretched;

/// A UI object whose anchor and pivot sit at one point of its parent.
GameObject* uiObject(World& w, const std::string& name, GameObject* parent, Vec2 anchor, Vec2 pos,
                     Vec2 size) {
    // The same point goes in as minimum and maximum anchor, so the rect does not stretch with its
    // parent and `size` is its full size.
    return overlay::uiObject(w, name, parent, anchor, anchor, pos, size);
}

/// The screen corner or edge centre of a banner position, as anchor and pivot (y down).
Vec2 cornerOf(AdNetwork::Position p) {
    switch (p) {
        case AdNetwork::Position::Top:
            return {0.5f, 0};
        case AdNetwork::Position::Bottom:
            return {0.5f, 1};
        case AdNetwork::Position::TopLeft:
            return {0, 0};
        case AdNetwork::Position::TopRight:
            return {1, 0};
        case AdNetwork::Position::BottomLeft:
            return {0, 1};
        case AdNetwork::Position::BottomRight:
            return {1, 1};
    }
    // Reached just by an integer cast to Position from outside 0..5; such a value is treated as
    // Top.
    return {0.5f, 0};
}

// Same order as the values of AdNetwork::Position: build() uses one index for the name, the corner
// and the slot in banners_.
constexpr const char* kPositionNames[6] = {"Top",      "Bottom",     "TopLeft",
                                           "TopRight", "BottomLeft", "BottomRight"};

}  // namespace

AdNetworkOverlayView& AdNetworkOverlayView::ensure(World& w) {
    // Above the game and the mediation's ads.
    return overlay::ensureView<AdNetworkOverlayView>(w, "AdNetworkOverlay", 10001);
}

void AdNetworkOverlayView::build() {
    auto& w = world();
    auto* root = &gameObject();
    for (int i = 0; i < 6; ++i) {
        const Vec2 corner = cornerOf(AdNetwork::Position(i));
        auto* b = uiObject(w, std::string("TestBanner") + kPositionNames[i], root, corner, {0, 0},
                           {AdNetwork::kBanner.width * kUnitsPerDp, AdNetwork::kBanner.height * kUnitsPerDp});
        // With pivot and anchor on the same corner, offset {0, 0} puts the strip flush with the
        // screen edge, and it grows inwards when update() resizes it. At BottomRight, {1, 1}, a
        // 640x100 strip covers the last 640 units across and the lowest 100.
        b->getComponent<RectTransform>()->pivot = corner;
        auto* bi = b->addComponent<Image>();
        bi->sprite = "white";
        bi->color = {0.97f, 0.97f, 0.92f, 1};
        label(stretched(w, "Text", b), "Test banner (direct)", 30)->color = {0.2f, 0.2f, 0.25f, 1};
        b->setActive(false);
        banners_[std::size_t(i)] = b->ref();
    }

    auto* full = stretched(w, "TestAd", root);
    auto* fi = full->addComponent<Image>();  // takes every touch while an ad is open
    fi->sprite = "white";
    fi->color = {0.07f, 0.08f, 0.12f, 0.97f};
    auto* title = uiObject(w, "Title", full, {0.5f, 0.5f}, {0, -60}, {1000, 120});
    label(title, "Test interstitial (direct)", 56);
    auto* hint = uiObject(w, "Hint", full, {0.5f, 0.5f}, {0, 50}, {1000, 60});
    label(hint, "", 28)->color = {0.8f, 0.82f, 0.86f, 1};
    auto* close = uiObject(w, "Close", full, {1, 0}, {-70, 70}, {96, 96});
    auto* ci = close->addComponent<Image>();
    ci->sprite = "circle";
    ci->color = {0.3f, 0.33f, 0.4f, 1};
    auto* x = uiObject(w, "X", close, {0.5f, 0.5f}, {0, 0}, {52, 52});
    auto* xi = x->addComponent<Image>();
    xi->sprite = "close";
    // The cross lies over the close circle; as it takes no touches, they reach the circle, which
    // carries the Button.
    xi->raycastTarget = false;
    auto* button = close->addComponent<Button>();
    Binding bind;
    // The target is the root because this view is a component of it. The op string joins kTypeName
    // and the name registered in Reflect(), so renaming either means changing it here too.
    bind.target = root->ref();
    bind.op = "AdNetworkOverlayView.Close";
    bind.resolve();
    button->onClick.push_back(bind);
    auto* bar = uiObject(w, "Progress", full, {0.5f, 1}, {0, -80}, {900, 18});
    auto* barImage = bar->addComponent<Image>();
    barImage->sprite = "white";
    barImage->color = {0.25f, 0.27f, 0.33f, 1};
    barImage->raycastTarget = false;
    auto* fill = stretched(w, "Fill", bar);
    auto* fillImage = fill->addComponent<Image>();
    fillImage->sprite = "white";
    fillImage->color = {0.4f, 0.75f, 0.95f, 1};
    fillImage->fillMethod = FillMethod::Horizontal;
    fillImage->raycastTarget = false;
    full->setActive(false);

    full_ = full->ref();
    title_ = title->ref();
    hint_ = hint->ref();
    close_ = close->ref();
    bar_ = bar->ref();
    barFill_ = fill->ref();
}

// Looked up on each use, so the view can outlive a network or meet a new one; callers must handle
// null.
AdNetwork* AdNetworkOverlayView::net() const { return world().services.adNetwork; }

void AdNetworkOverlayView::Close() {
    if (auto* n = net()) n->closeCurrent();
}

void AdNetworkOverlayView::update() {
    if (!full_) return;
    AdNetwork* const n = net();
    // One strip a position: a banner there is filled, shown, neither hidden nor destroyed.
    std::array<const AdNetwork::BannerView*, 6> at{};
    if (n)
        for (const auto* b : n->visibleBanners()) {
            const int p = int(b->position());
            // visibleBanners() lists the oldest first, so of two banners at one position the newer
            // overwrites the older and is the one drawn. With no network every slot stays null and
            // all strips are hidden.
            if (p >= 0 && p < 6) at[std::size_t(p)] = b;
        }
    for (std::size_t i = 0; i < at.size(); ++i) {
        auto* strip = banners_[i].get();
        if (!strip) continue;
        strip->setActive(at[i] != nullptr);
        if (at[i])
            strip->getComponent<RectTransform>()->sizeDelta = {float(at[i]->size().width) * kUnitsPerDp,
                                                               float(at[i]->size().height) * kUnitsPerDp};
    }

    const auto showing = n ? n->showing() : AdNetwork::Showing::None;
    // Must come before the early return below, so that a close is recorded as None. Otherwise a
    // second video would find last_ still at Rewarded and its bar would go on from the first one's
    // time.
    if (showing != last_) videoFor_ = 0;  // a new ad opened (or the open one closed)
    last_ = showing;
    full_->setActive(showing != AdNetwork::Showing::None);
    if (showing == AdNetwork::Showing::None) return;
    const bool video = showing == AdNetwork::Showing::Rewarded;
    title_->getComponent<Text>()->text = video ? "Test video (direct)" : "Test interstitial (direct)";
    hint_->getComponent<Text>()->text =
        video ? "Watch to the end for your reward" : "Close the ad to go back";
    bar_->setActive(video);
    if (video) {
        // The network runs the video on unscaled time; the bar follows the same clock.
        videoFor_ += world().time().unscaledDeltaTime;
        // The lower bound keeps the division valid when videoSeconds is zero or negative. With a
        // length of 5, 2 seconds give a fill of 0.4, and past 5 seconds it stays at 1.
        const float length = std::max(n->videoSeconds, 1e-3f);
        barFill_->getComponent<Image>()->setFillAmount(std::min(videoFor_ / length, 1.f));
    }
}

void AdNetworkOverlayView::Reflect(TypeBuilder<AdNetworkOverlayView>& t) {
    t.op("Close", &AdNetworkOverlayView::Close);
}

}  // namespace engine
