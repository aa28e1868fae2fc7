/*
 * Passes each request on to the live controller's interstitial, which appears only if it has
 * already loaded; without a controller only the log line remains.
 */
#include "game/ads/VideoAdsHelper.hpp"

#include "engine/core/log.hpp"
#include "game/ads/AdmobScript.hpp"

namespace game {

void VideoAdsHelper::awake() { instance = ref<VideoAdsHelper>(); }

void VideoAdsHelper::ShowAd() {
    engine::Log::write("Advertisement was not ready");
    if (auto* c = AdmobScript::instance.get()) c->ShowInterstital();
}

void VideoAdsHelper::Reflect(engine::TypeBuilder<VideoAdsHelper>& t) {
    t.op("ShowAd", &VideoAdsHelper::ShowAd);
}

}  // namespace game
