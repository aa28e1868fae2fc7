// Behaviour types of this folder, registered with the reflection registry.
#include "engine/core/behaviour.hpp"
#include "game/ads/AdmobScript.hpp"
#include "game/ads/AdsController.hpp"
#include "game/ads/AdsInit.hpp"
#include "game/ads/VideoAdsHelper.hpp"

namespace game {

void registerAdsTypes() {
    engine::typeOf<AdsInit>();  // lives in the splash scene
    engine::typeOf<AdmobScript>();
    engine::typeOf<AdsController>();
    engine::typeOf<VideoAdsHelper>();
}

}  // namespace game
