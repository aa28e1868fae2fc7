// The single list of the game's behaviour types known to scene files: each subsystem folder lists
// its own classes in its register_*.cpp, and this calls them all.
#include "game/register.hpp"

namespace game {

void registerStateTypes();
void registerScreenTypes();
void registerLevelTypes();
void registerMissionTypes();
void registerRewardTypes();
void registerAdsTypes();
void registerServicesTypes();
void registerEffectsTypes();
void registerProgressTypes();

void registerGameTypes() {
    registerStateTypes();
    registerScreenTypes();
    registerLevelTypes();
    registerMissionTypes();
    registerRewardTypes();
    registerAdsTypes();
    registerServicesTypes();
    registerEffectsTypes();
    registerProgressTypes();
}

}  // namespace game
