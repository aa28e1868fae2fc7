/*
 * Connects buttons to the platform's game-services client. Waking fills the GPGSIds strings and
 * starting signs in, so the identifiers are in place before a button can report an unlock. Each
 * action fetches the client afresh and quietly does nothing when there is none.
 */
#include "game/services/Manager.hpp"

#include "engine/core/log.hpp"
#include "engine/services/game_services_client.hpp"
#include "game/services/GPGSIds.hpp"

namespace game {

namespace {
// May be null, so callers test it before use.
engine::GameServicesClient* client(engine::World& w) { return w.services.gameServices; }
}  // namespace

// Without settings the identifiers keep whatever they held before.
void Manager::awake() {
    if (auto* s = world().services.settings) GPGSIds::fromSettings(*s);
}

void Manager::start() {
    auto* gs = client(world());
    if (!gs) {
        engine::Log::write("Login Failed");  // no client on this device: nobody to sign in to
        return;
    }
    gs->activate();
    // The client outlives every scene; the answer needs nothing of this screen.
    gs->authenticate([gs](bool success) {
        // Runs when the sign-in answer arrives; the popup position is set only after a success.
        if (!success) {
            engine::Log::write("Login Failed");
            return;
        }
        engine::Log::write("Login Success");
        gs->setPopupPosition(engine::GameServicesClient::PopupPosition::Bottom);
    });
}

void Manager::ShowAchievement() {
    engine::Log::write("Achievements");
    if (auto* gs = client(world())) gs->showAchievementsUI();
}

// Progress is a percentage, so 100.0 unlocks the achievement in one report.
void Manager::unlockachievment() {
    if (auto* gs = client(world())) gs->reportProgress(GPGSIds::achievement_cars_unlocked, 100.0);
}

// The numeric suffixes don't follow the achievement names: this one reports the completed game,
// while unlockachievment2 reports level 1.
void Manager::unlockachievment1() {
    if (auto* gs = client(world())) gs->reportProgress(GPGSIds::achievement_game_completed, 100.0);
}

void Manager::unlockachievment2() {
    if (auto* gs = client(world())) gs->reportProgress(GPGSIds::achievement_level_1, 100.0);
}

void Manager::ShowLeaderBoard() {
    if (auto* gs = client(world())) gs->showLeaderboardUI();
}

void Manager::PostScore() {
    if (auto* gs = client(world())) gs->reportScore(12345, "Cfji293fjsie_QA");
}

void Manager::SwitchScene() { world().loadSceneAsync("Test"); }

void Manager::Reflect(engine::TypeBuilder<Manager>& t) {
    t.op("ShowAchievement", &Manager::ShowAchievement)
        .op("unlockachievment", &Manager::unlockachievment)
        .op("unlockachievment1", &Manager::unlockachievment1)
        .op("unlockachievment2", &Manager::unlockachievment2)
        .op("ShowLeaderBoard", &Manager::ShowLeaderBoard)
        .op("PostScore", &Manager::PostScore)
        .op("SwitchScene", &Manager::SwitchScene);
}

}  // namespace game
