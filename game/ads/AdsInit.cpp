/*
 * Does nothing without an ad service; otherwise consent is set before initialisation.
 */
#include "game/ads/AdsInit.hpp"

#include "engine/ads/ad_mediation.hpp"

namespace game {

void AdsInit::start() {
    if (auto* ads = world().services.ads) {
        ads->setConsent(true);
        ads->initialize();
    }
}

}  // namespace game
