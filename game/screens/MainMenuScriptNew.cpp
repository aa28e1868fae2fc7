/*
 * Runs the menu as a set of objects switched on and off: the buttons, the rate prompt, the exit
 * prompt and the loading overlay. The start chooses between buttons and rate prompt from a stored
 * visit counter, and the prompts' handlers bring the buttons back. Play is the path that uses the
 * overlay: it sets check, update advances the percentage, and the coroutine loads the next scene.
 * The other screens load without it.
 */
#include "game/screens/MainMenuScriptNew.hpp"

#include "engine/ads/ad_mediation.hpp"
#include "engine/core/log.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/settings.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

using Ads = engine::AdMediation;

void MainMenuScriptNew::start() {
    if (auto* ads = world().services.ads) ads->showBanner(Ads::BannerPosition::Top, Ads::BannerType::Smart);
    time().timeScale = 1;
    game::setActive(RateUsDialog, false);
    game::setActive(ExitDialog, false);
    // The buttons come on before the check below, because ShowRateDialog hides them again.
    game::setActive(MainMenuButtons, true);
    const std::int32_t visit = readPref(world(), keys::ShowRateDialog);
    // Counts 0, 3, 6 and so on bring up the prompt until AlreadyRated is set; 1, 2, 4 and 5 do
    // not.
    if (visit % 3 == 0 && readPref(world(), keys::AlreadyRated) == 0) ShowRateDialog();
    // The check uses the old count, and the new one is stored whether or not the prompt was shown,
    // so the next visit moves on.
    writePref(world(), keys::ShowRateDialog, saturatingAdd(visit, 1));
}

void MainMenuScriptNew::update() {
    // The back key comes first, so it works while the prompt is open and while the overlay runs.
    if (world().input().getKeyDown(engine::Key::Back)) ShowExitDialog();
    updateLoading();
}

void MainMenuScriptNew::PlayButtonClicked() {
    playClick(world());
    if (auto* ads = world().services.ads) ads->showInterstitial();
    check = true;
    game::setActive(Loading, true);
    StartCoroutine(LoadModeSelection());
}

engine::Co MainMenuScriptNew::LoadModeSelection() {
    // One second is the time the bar needs from 0 to 100 at the default speed.
    co_await engine::WaitSeconds{1};
    world().loadScene("ModeSelection");
}

void MainMenuScriptNew::ShowRateDialog() {
    game::setActive(RateUsDialog, true);
    game::setActive(MainMenuButtons, false);
}

void MainMenuScriptNew::ShowExitDialog() {
    playClick(world());
    game::setActive(MainMenuButtons, false);
    game::setActive(ExitDialog, true);
}

void MainMenuScriptNew::LikeButtonClicked() {
    // Written before the store page opens, so the prompt stays away on later starts even if the
    // player does not rate.
    writePref(world(), keys::AlreadyRated, 1);
    playClick(world());
    game::setActive(RateUsDialog, false);
    game::setActive(MainMenuButtons, true);
    openStorePage();
}

// Leaves AlreadyRated as it is, so the prompt returns when the count next reaches a multiple of 3.
void MainMenuScriptNew::LaterButtonClicked() {
    playClick(world());
    game::setActive(RateUsDialog, false);
    game::setActive(MainMenuButtons, true);
}

void MainMenuScriptNew::QuitButtonClicked() {
    playClick(world());
    ShowExitDialog();
}

void MainMenuScriptNew::YesButtonClicked() {
    playClick(world());
    if (auto* p = world().services.platform) p->quit();
}

void MainMenuScriptNew::NoButtonClicked() {
    playClick(world());
    game::setActive(MainMenuButtons, true);
    game::setActive(ExitDialog, false);
}

void MainMenuScriptNew::inhouseAdd() {
    playClick(world());
    openStorePage();
}

void MainMenuScriptNew::NewGameButtonClicked() {
    playClick(world());
    openStorePage();
}

void MainMenuScriptNew::MoreAppsButtonClicked() {
    engine::Log::write("Go here");
    playClick(world());
    world().loadScene("Information");
}

void MainMenuScriptNew::OpenExchange() { world().loadScene("Information"); }

void MainMenuScriptNew::GameServicesClicked() {
    playClick(world());
    world().loadScene("GameServices");
}

// Does nothing when either service is absent, since one supplies the address template and the
// other the package identifier and the means to open it.
void MainMenuScriptNew::openStorePage() {
    auto* platform = world().services.platform;
    auto* settings = world().services.settings;
    if (!platform || !settings) return;
    // The store's details page of this application, addressed by the package identifier the
    // platform reports ("https://play.google.com/store/apps/details?id={package}").
    std::string url = settings->string("app.store_page");
    const std::string slot = "{package}";
    // Replaces the first slot; an address without one is opened unchanged.
    if (auto at = url.find(slot); at != std::string::npos) url.replace(at, slot.size(), platform->packageId);
    platform->openURL(url);
}

void MainMenuScriptNew::Reflect(engine::TypeBuilder<MainMenuScriptNew>& t) {
    t.field("MainMenuButtons", &MainMenuScriptNew::MainMenuButtons)
        .field("RateUsDialog", &MainMenuScriptNew::RateUsDialog)
        .field("ExitDialog", &MainMenuScriptNew::ExitDialog);
    reflectLoading(t);
    t.op("PlayButtonClicked", &MainMenuScriptNew::PlayButtonClicked)
        .op("LikeButtonClicked", &MainMenuScriptNew::LikeButtonClicked)
        .op("LaterButtonClicked", &MainMenuScriptNew::LaterButtonClicked)
        .op("QuitButtonClicked", &MainMenuScriptNew::QuitButtonClicked)
        .op("YesButtonClicked", &MainMenuScriptNew::YesButtonClicked)
        .op("NoButtonClicked", &MainMenuScriptNew::NoButtonClicked)
        .op("inhouseAdd", &MainMenuScriptNew::inhouseAdd)
        .op("NewGameButtonClicked", &MainMenuScriptNew::NewGameButtonClicked)
        .op("MoreAppsButtonClicked", &MainMenuScriptNew::MoreAppsButtonClicked)
        .op("OpenExchange", &MainMenuScriptNew::OpenExchange)
        .op("ShowRateDialog", &MainMenuScriptNew::ShowRateDialog)
        .op("ShowExitDialog", &MainMenuScriptNew::ShowExitDialog)
        .op("GameServicesClicked", &MainMenuScriptNew::GameServicesClicked);
}

}  // namespace game
