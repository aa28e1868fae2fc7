/*
 * Turns button operations without arguments into calls on the ad objects alive at that moment. The
 * target is looked up on each press and not stored, so a button keeps working when the controller
 * is created later or replaced.
 */
#include "game/ads/AdsController.hpp"

#include "game/ads/AdmobScript.hpp"
#include "game/ads/VideoAdsHelper.hpp"

namespace game {

namespace {
// The numbers passed here are the cases of AdmobScript::ShowBanner, so both sides must change
// together.
void showBanner(int position) {
    if (auto* c = AdmobScript::instance.get()) c->ShowBanner(position);
}
}  // namespace

// The latest copy takes over, unlike AdmobScript, where the first one stays.
void AdsController::awake() { instance = ref<AdsController>(); }

void AdsController::ShowIntertestial() {
    if (auto* c = AdmobScript::instance.get()) c->ShowInterstital();
}
void AdsController::ShowBannerTL() { showBanner(2); }
void AdsController::ShowBannerTC() { showBanner(0); }
void AdsController::ShowBannerTR() { showBanner(3); }
void AdsController::ShowBannerBC() { showBanner(1); }
void AdsController::ShowBannerBT() { showBanner(4); }
void AdsController::ShowBannerBR() { showBanner(5); }
// Goes through VideoAdsHelper, which ends in an interstitial, not in the rewarded video.
void AdsController::ShowVideoAds() {
    if (auto* v = VideoAdsHelper::instance.get()) v->ShowAd();
}

void AdsController::Reflect(engine::TypeBuilder<AdsController>& t) {
    t.op("ShowIntertestial", &AdsController::ShowIntertestial)
        .op("ShowBannerTL", &AdsController::ShowBannerTL)
        .op("ShowBannerTC", &AdsController::ShowBannerTC)
        .op("ShowBannerTR", &AdsController::ShowBannerTR)
        .op("ShowBannerBC", &AdsController::ShowBannerBC)
        .op("ShowBannerBT", &AdsController::ShowBannerBT)
        .op("ShowBannerBR", &AdsController::ShowBannerBR)
        .op("ShowVideoAds", &AdsController::ShowVideoAds);
}

}  // namespace game
