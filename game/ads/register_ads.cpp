// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/ads/AdmobScript.hpp"
#include "game/ads/AdsController.hpp"
#include "game/ads/VideoAdsHelper.hpp"
#if __has_include("game/ads/AdsInit.hpp")
#include "game/ads/AdsInit.hpp"
#define BUSLINE_HAS_ADS_INIT 1
#endif

namespace game {

void registerAdsTypes() {
#ifdef BUSLINE_HAS_ADS_INIT
    engine::typeOf<AdsInit>();
#endif
    engine::typeOf<AdmobScript>();
    engine::typeOf<AdsController>();
    engine::typeOf<VideoAdsHelper>();
}

}  // namespace game
