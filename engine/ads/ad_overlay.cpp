/*
 * Copies the state of services.ads onto a banner strip and a full-screen panel that build() makes
 * once. The view keeps no ad state: countdown, video progress and the right to close are read from
 * the mediation on each update(). Close() passes the player's tap back to it, and the panel
 * disappears when a later update() finds showing() at None.
 */
#include "engine/ads/ad_overlay.hpp"

#include <fmt/format.h>

#include <cmath>

#include "engine/ads/ad_mediation.hpp"
#include "engine/ads/overlay_ui.hpp"
#include "engine/ui/ui_components.hpp"

namespace engine {

using overlay::label;
using overlay::uiObject;

AdOverlayView& AdOverlayView::ensure(World& w) {
    // One below the direct network's overlay at 10001, so that one is drawn over this one if both
    // are showing.
    return overlay::ensureView<AdOverlayView>(w, "AdOverlay", 10000);
}

void AdOverlayView::build() {
    auto& w = world();
    auto* root = &gameObject();
    auto* banner = uiObject(w, "TestBanner", root, {0.5f, 0}, {0.5f, 0}, {0, 28}, {728, 56});
    auto* bi = banner->addComponent<Image>();
    bi->color = {0.97f, 0.97f, 0.92f, 1};
    // Anchors from {0, 0} to {1, 1} with zero size fill the parent, so the text follows when
    // update() changes the banner's width.
    auto* bt = uiObject(w, "Text", banner, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    label(bt, "Test banner", 24)->color = {0.2f, 0.2f, 0.25f, 1};
    banner->setActive(false);

    auto* full = uiObject(w, "TestAd", root, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    full->addComponent<Image>()->color = {0.06f, 0.07f, 0.1f, 0.96f};  // takes every touch
    auto* title = uiObject(w, "Title", full, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -60}, {900, 120});
    label(title, "Test ad", 56);
    auto* cd = uiObject(w, "Countdown", full, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 50}, {900, 60});
    label(cd, "", 28)->color = {0.8f, 0.82f, 0.86f, 1};
    auto* close = uiObject(w, "Close", full, {1, 0}, {1, 0}, {-70, 70}, {96, 96});
    close->addComponent<Image>()->color = {0.3f, 0.33f, 0.4f, 1};
    auto* cl = uiObject(w, "X", close, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    label(cl, "X", 44);
    auto* b = close->addComponent<Button>();
    Binding bind;
    bind.target = root->ref();
    // Must match kTypeName plus the name given in Reflect(); the root is the target because it
    // holds this view.
    bind.op = "AdOverlayView.Close";
    bind.resolve();
    b->onClick.push_back(bind);
    auto* bar = uiObject(w, "Progress", full, {0.5f, 1}, {0.5f, 1}, {0, -80}, {900, 18});
    bar->addComponent<Image>()->color = {0.25f, 0.27f, 0.33f, 1};
    auto* fill = uiObject(w, "Fill", bar, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    auto* fi = fill->addComponent<Image>();
    fi->color = {0.95f, 0.68f, 0.25f, 1};
    // Lets update() show progress through setFillAmount() without resizing the bar.
    fi->fillMethod = FillMethod::Horizontal;
    full->setActive(false);

    banner_ = banner->ref();
    bannerText_ = bt->ref();
    full_ = full->ref();
    title_ = title->ref();
    countdown_ = cd->ref();
    close_ = close->ref();
    bar_ = bar->ref();
    barFill_ = fill->ref();
}

void AdOverlayView::Close() {
    if (auto* ads = world().services.ads) ads->closeCurrent();
}

void AdOverlayView::update() {
    auto* ads = world().services.ads;
    // With no mediation set nothing is touched, so the objects stay as the last update left them.
    if (!ads || !full_) return;
    // The banner is independent of full-screen ads, so it is handled before the return for
    // Showing::None.
    banner_->setActive(ads->bannerShown());
    if (ads->bannerShown()) {
        auto* r = banner_->getComponent<RectTransform>();
        bool top = ads->bannerPosition() == AdMediation::BannerPosition::Top;
        // Smart and adaptive banners span the screen; the standard one is 728 wide.
        bool wide = ads->bannerType() != AdMediation::BannerType::Standard;
        // Width is the anchor span plus sizeDelta.x. A wide banner spans 0 to 1 and adds 0, so it
        // is as wide as its parent; a standard one has both anchors at 0.5 and takes its whole 728
        // from sizeDelta. Both anchors and the size are rewritten together, since a mix of the two
        // cases would give a wrong width.
        r->anchorMin = {wide ? 0.f : 0.5f, top ? 0.f : 1.f};
        r->anchorMax = {wide ? 1.f : 0.5f, top ? 0.f : 1.f};
        // Half the height of 56, measured inwards: y runs down, so it is positive at the top and
        // negative at the bottom.
        r->anchoredPosition = {0, top ? 28.f : -28.f};
        r->sizeDelta = {wide ? 0.f : 728.f, 56};
    }
    auto showing = ads->showing();
    full_->setActive(showing != AdMediation::Showing::None);
    if (showing == AdMediation::Showing::None) return;
    bool video = showing == AdMediation::Showing::Rewarded;
    title_->getComponent<Text>()->text = video ? "Test video ad" : "Test ad";
    auto* cd = countdown_->getComponent<Text>();
    // A video has no countdown text. For the others the seconds are rounded up: 2.1 left reads
    // "Close in 3", and the last 0.4 still reads "Close in 1".
    if (video)
        cd->text = "Watch to the end for your reward";
    else if (ads->closeControlShown())
        cd->text = "You can close this ad";
    else
        cd->text = fmt::format("Close in {}", int(std::ceil(ads->closeCountdown())));
    // A video can be closed at any time (ending it early forfeits the reward).
    close_->setActive(video || ads->closeControlShown());
    bar_->setActive(video);
    if (video) barFill_->getComponent<Image>()->setFillAmount(ads->videoProgress());
}

void AdOverlayView::Reflect(TypeBuilder<AdOverlayView>& t) { t.op("Close", &AdOverlayView::Close); }

}  // namespace engine
