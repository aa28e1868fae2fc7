/*
 * Drives the garage from one piece of state, `currentBus`, which selects the model, panel, price
 * and ownership the other methods use. The arrows go through `showBus`; buying runs from
 * `BuyButtonClicked` through a dialog to `YesButtonClickedBuyDialog`; selecting an owned bus saves
 * it and starts a delayed chain that loads the scene for the chosen mode. Cash and ownership are
 * kept in the preferences and read again when needed. `update` recomputes the arrows every frame,
 * so it has the last word on their visibility.
 */
#include "game/screens/BusSelectionScriptNew.hpp"

#include "engine/ads/ad_mediation.hpp"
#include "engine/core/log.hpp"
#include "game/state/ClickSound.hpp"
#include "game/state/PrefKeys.hpp"

namespace game {

namespace {
using Self = BusSelectionScriptNew;
using GoRef = engine::Ref<engine::GameObject> Self::*;
// Index 0 is bus 1, whose model is `Bus5`. The order must stay ascending here and in `kInfos`,
// since `model`, `info` and `Reflect` all derive the bus or field number from the index.
constexpr GoRef kModels[keys::kBusCount] = {&Self::Bus5,  &Self::Bus6,  &Self::Bus7,  &Self::Bus8,
                                            &Self::Bus9,  &Self::Bus10, &Self::Bus11, &Self::Bus12,
                                            &Self::Bus13, &Self::Bus14, &Self::Bus15, &Self::Bus16,
                                            &Self::Bus17, &Self::Bus18, &Self::Bus19, &Self::Bus20};
constexpr GoRef kInfos[keys::kBusCount] = {
    &Self::busInfo5,  &Self::busInfo6,  &Self::busInfo7,  &Self::busInfo8,
    &Self::busInfo9,  &Self::busInfo10, &Self::busInfo11, &Self::busInfo12,
    &Self::busInfo13, &Self::busInfo14, &Self::busInfo15, &Self::busInfo16,
    &Self::busInfo17, &Self::busInfo18, &Self::busInfo19, &Self::busInfo20};
// An empty handle counts as not shown, so a dialog the scene leaves out never hides the arrows.
bool shown(const engine::Ref<engine::GameObject>& r) { return r && r->activeSelf(); }
}  // namespace

// `bus` must be 1 to 16, as nothing is checked here: bus 16 uses index 15, which is `Bus20`.
// Callers check the range first.
engine::Ref<engine::GameObject>& Self::model(int bus) { return this->*kModels[bus - 1]; }
engine::Ref<engine::GameObject>& Self::info(int bus) { return this->*kInfos[bus - 1]; }

// Bus 2 uses item 0. Bus 1 gives index -1 and so returns -1, which callers treat as "not for
// sale".
int Self::priceOf(int bus) const {
    const int i = bus - 2;
    return i >= 0 && i < int(busPrices.size()) ? busPrices[size_t(i)] : -1;
}

bool Self::owned(int bus) { return busOwned(world(), bus); }

// The display starts at bus 1, whatever value the `currentBus` field held before.
void Self::awake() {
    instance = ref<Self>();
    currentBus = 1;
}

void Self::start() {
    time().timeScale = 1;
    // Everything is hidden first, so it does not matter which models or panels the scene was saved
    // with as active.
    HideAllBuses();
    HideAllInfo();
    game::setActive(busInfo5, true);
    game::setActive(Bus5, true);
    setText(cashText, " " + std::to_string(readPref(world(), keys::UserCash)));
}

void Self::update() {
    // The carousel stops at its ends; both arrows stay hidden while a purchase dialog is open.
    const bool dialog = shown(BuyDialog) || shown(NotEnoughCashDialog);
    // This corrects what the button helpers do: `ShowLockedButtons` turns both arrows on, and with
    // bus 1 on display the next update hides the left one again.
    game::setActive(leftButton, !dialog && currentBus != 1);
    game::setActive(rightButton, !dialog && currentBus != keys::kBusCount);
    updateLoading();
}

// Hiding all and then showing one means the previously shown bus need not be known. `BusStatus`
// then brings the lock, buy button and price in line with the new bus.
void Self::showBus(int bus) {
    HideAllBuses();
    game::setActive(model(bus), true);
    HideAllInfo();
    game::setActive(info(bus), true);
    currentBus = bus;
    BusStatus(bus);
}

void Self::LeftButtonClicked() {
    playClick(world());
    // The range test keeps `showBus` inside the tables. At bus 1 a click only makes the sound.
    if (currentBus >= 2 && currentBus <= keys::kBusCount) showBus(currentBus - 1);
}

void Self::RightButtonClicked() {
    playClick(world());
    if (currentBus >= 1 && currentBus < keys::kBusCount) showBus(currentBus + 1);
}

// A number outside 1 to 16 is handled like an owned bus: no lock, no price. With the default
// prices an unowned bus 3 shows item 1, "1500"; an unowned bus without a price stays locked with
// an empty label.
void Self::BusStatus(int bus) {
    if (bus < 1 || bus > keys::kBusCount || owned(bus)) {
        HideLockAndPrice();
        return;
    }
    game::setActive(Locked, true);
    game::setActive(BuyButton, true);
    const int price = priceOf(bus);
    setText(BusPriceText, price >= 0 ? std::to_string(price) : std::string());
}

void Self::HideLockAndPrice() {
    game::setActive(Locked, false);
    game::setActive(BuyButton, false);
    setText(BusPriceText, "");
}

void Self::HideAllBuses() {
    for (auto m : kModels) game::setActive(this->*m, false);
}

void Self::HideAllInfo() {
    for (auto m : kInfos) game::setActive(this->*m, false);
}

// Clears the controls behind a purchase dialog that has just been opened.
void Self::HideLockedButtons() {
    game::setActive(BuyButton, false);
    game::setActive(Locked, false);
    game::setActive(leftButton, false);
    game::setActive(rightButton, false);
}

// Counterpart of `HideLockedButtons` for the two ways out of a dialog without buying. It shows the
// lock unconditionally, which fits because the bus is still unowned there.
void Self::ShowLockedButtons() {
    game::setActive(BuyButton, true);
    game::setActive(Locked, true);
    game::setActive(leftButton, true);
    game::setActive(rightButton, true);
}

// Reached from the buy button and also from `SelectButtonClicked` on a locked bus. No cash is
// taken here; this only decides which dialog opens.
void Self::BuyButtonClicked() {
    playClick(world());
    const int price = priceOf(currentBus);
    if (price < 0) return;  // bus 1, or a bus the scene gives no price: nothing to buy
    // Equal cash is enough.
    if (readPref(world(), keys::UserCash) < price)
        game::setActive(NotEnoughCashDialog, true);
    else
        game::setActive(BuyDialog, true);
    HideLockedButtons();
}

void Self::OkButtonNotEnoughCash() {
    playClick(world());
    game::setActive(NotEnoughCashDialog, false);
    ShowLockedButtons();
}

void Self::NoButtonClickedBuyDialog() {
    playClick(world());
    game::setActive(BuyDialog, false);
    ShowLockedButtons();
}

void Self::YesButtonClickedBuyDialog() {
    playClick(world());
    game::setActive(BuyDialog, false);
    // Only the arrows come back. The lock and buy button were hidden when the dialog opened and
    // stay hidden, since the bus is now owned.
    game::setActive(leftButton, true);
    game::setActive(rightButton, true);
    const int price = priceOf(currentBus);
    if (price < 0) return;
    // The cash was compared when the dialog opened, and the bus cannot change while it is shown.
    setBusOwned(world(), currentBus);
    // The price is taken off by adding its negative, and the label shows the total that `addCash`
    // returns.
    const std::int32_t cash = addCash(world(), -std::int64_t(price));
    setText(cashText, std::to_string(cash));
}

// A locked bus leads to the purchase dialogs instead. For an owned one, the load begins after
// about 1.5 seconds: 1 second until `loadGamaplay`, then 0.5 in its coroutine.
void Self::SelectButtonClicked() {
    playClick(world());
    if (!owned(currentBus)) {
        BuyButtonClicked();
        return;
    }
    writePref(world(), keys::SelectedBus, currentBus);
    // Read here and kept in the field, because `Waitforloadlevel` builds the scene name from it
    // later.
    currentlevel = readPref(world(), keys::CurrentLevel, 0);
    game::setActive(Loading, true);
    check = true;
    // The string must match the name registered in `Reflect`, spelling included.
    Invoke("loadGamaplay", 1.f);
}

void Self::loadGamaplay() {
    switch (readPref(world(), keys::SelectedMode)) {
        case keys::kStuntMode:
            StartCoroutine(Waitforloadlevel());
            break;
        case keys::kCityStuntMode:
            StartCoroutine(WaitforLoadScene());
            break;
        default:
            break;  // the garage is entered only in modes 1 and 2
    }
}

// With `currentlevel` 7 this loads "Level7".
engine::Co Self::Waitforloadlevel() {
    co_await engine::WaitSeconds{0.5f};
    world().loadSceneAsync("Level" + std::to_string(currentlevel));
}

engine::Co Self::WaitforLoadScene() {
    co_await engine::WaitSeconds{0.5f};
    world().loadSceneAsync("CityStuntMode");
}

void Self::BackButtonClicked() {
    playClick(world());
    const std::int32_t mode = readPref(world(), keys::SelectedMode);
    check = true;
    game::setActive(Loading, true);
    // The ad service may be absent. The interstitial is then skipped, but the way back still runs
    // with the same 2.5 second wait.
    auto* ads = world().services.ads;
    if (mode == keys::kStuntMode) {
        if (ads) ads->showInterstitial();
        StartCoroutine(WaitforBack1());
    } else if (mode == keys::kCityStuntMode) {
        if (ads) ads->showInterstitial();
        StartCoroutine(WaitforBack());
    }
}

// Stunt mode goes back to its level list, while the city mode's `WaitforBack` goes to the mode
// choice.
engine::Co Self::WaitforBack1() {
    co_await engine::WaitSeconds{2.5f};
    world().loadSceneAsync("LevelSelection");
}

engine::Co Self::WaitforBack() {
    co_await engine::WaitSeconds{2.5f};
    world().loadSceneAsync("ModeSelection");
}

void Self::VideoButtonClicked() { playClick(world()); }

void Self::WatchVideoClick() {
    playClick(world());
    game::setActive(WatchVideo, true);
}

// The offer closes right after the request, without waiting for the video; the outcome arrives
// later through `CompleteMethod`. Without an ad service no outcome follows and nothing is paid.
void Self::showAdd() {
    playClick(world());
    if (auto* ads = world().services.ads) {
        // The video may end after this garage is gone: the handle then turns empty.
        engine::Ref<Self> self = ref<Self>();
        ads->showRewardedVideo([self](bool completed, const std::string& advertiser) {
            if (auto* g = self.get()) g->CompleteMethod(completed, advertiser);
        });
    }
    engine::Log::write("Show add");
    game::setActive(WatchVideo, false);
}

// Cash is added only for a completed video. The panels opened here are not closed by this class.
void Self::CompleteMethod(bool completed, const std::string& /*advertiser*/) {
    if (completed) {
        GiveReward();
        game::setActive(RewardSuccess, true);
    } else {
        game::setActive(RewardFailed, true);
    }
}

void Self::GiveReward() {
    const std::int32_t cash = addCash(world(), 1000);
    setText(cashText, std::to_string(cash));
}

void Self::Reflect(engine::TypeBuilder<Self>& t) {
    t.field("cashText", &Self::cashText)
        .field("BuyButton", &Self::BuyButton)
        .field("Locked", &Self::Locked)
        .field("busPrices", &Self::busPrices)
        .field("BusPriceText", &Self::BusPriceText)
        .field("BuyDialog", &Self::BuyDialog)
        .field("NotEnoughCashDialog", &Self::NotEnoughCashDialog)
        .field("WatchVideo", &Self::WatchVideo)
        .field("RewardSuccess", &Self::RewardSuccess)
        .field("RewardFailed", &Self::RewardFailed)
        .field("leftButton", &Self::leftButton)
        .field("rightButton", &Self::rightButton);
    // The names are built to match the members: n = 0 registers "Bus5" and n = 15 "Bus20".
    for (int n = 0; n < keys::kBusCount; ++n) t.field("Bus" + std::to_string(n + 5), kModels[n]);
    for (int n = 0; n < keys::kBusCount; ++n) t.field("busInfo" + std::to_string(n + 5), kInfos[n]);
    reflectLoading(t);
    t.field("currentBus", &Self::currentBus).field("currentlevel", &Self::currentlevel);
    t.op("LeftButtonClicked", &Self::LeftButtonClicked)
        .op("RightButtonClicked", &Self::RightButtonClicked)
        .op("BuyButtonClicked", &Self::BuyButtonClicked)
        .op("YesButtonClickedBuyDialog", &Self::YesButtonClickedBuyDialog)
        .op("NoButtonClickedBuyDialog", &Self::NoButtonClickedBuyDialog)
        .op("OkButtonNotEnoughCash", &Self::OkButtonNotEnoughCash)
        .op("SelectButtonClicked", &Self::SelectButtonClicked)
        .op("BackButtonClicked", &Self::BackButtonClicked)
        .op("VideoButtonClicked", &Self::VideoButtonClicked)
        .op("WatchVideoClick", &Self::WatchVideoClick)
        .op("showAdd", &Self::showAdd)
        .op("GiveReward", &Self::GiveReward)
        // Called by name (delayed) and from the scene's own wiring; not bound to buttons.
        .op("BusStatus", &Self::BusStatus)
        .op("HideLockAndPrice", &Self::HideLockAndPrice)
        .op("HideAllBuses", &Self::HideAllBuses)
        .op("HideAllInfo", &Self::HideAllInfo)
        .op("HideLockedButtons", &Self::HideLockedButtons)
        .op("ShowLockedButtons", &Self::ShowLockedButtons)
        .op("loadGamaplay", &Self::loadGamaplay);
    // With at least 15 prices, none negative, `priceOf` finds a price for every bus from 2 to 16,
    // and -1 is left to mean bus 1. Extra items are accepted and never used.
    t.validate([](const Self& g) -> std::string {
        if (g.busPrices.size() < size_t(keys::kBusCount - 1))
            return "busPrices must hold the 15 prices of buses 2 to 16, has " +
                   std::to_string(g.busPrices.size());
        for (int p : g.busPrices)
            if (p < 0) return "busPrices must not be negative";
        return {};
    });
}

}  // namespace game
