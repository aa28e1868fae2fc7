#pragma once
// The bus garage: a carousel of 16 buses with their info panels, buying a locked bus with cash,
// 1000 cash for a watched rewarded video, selecting an owned bus to start the drive, and back.
//
// Bus n (1 ... 16) is shown by the model `Bus<n+4>` and the panel `busInfo<n+4>`; buses 2 ... 16
// are owned when "Bus<n>Status" is 1 and cost item n - 2 of `busPrices`. Bus 1 is always owned.
#include <string>
#include <vector>

#include "game/screens/LoadingScreen.hpp"

namespace game {

class BusSelectionScriptNew : public LoadingScreen {
  public:
    static constexpr std::string_view kTypeName = "BusSelectionScriptNew";

    /// The live garage, set when one is created; not cleared when its scene ends (the handle then
    /// turns empty).
    static inline engine::Ref<BusSelectionScriptNew> instance;

    engine::Ref<engine::GameObject> cashText, BuyButton, Locked, BusPriceText;
    // Cash prices of buses 2 ... 16 (at least 15 items). Levels pay 300 x the level number and a
    // rewarded video 1000: buying in order, bus 2 comes after level 3 and bus 16 after level 45.
    std::vector<int> busPrices{1000,  1500,  2000,  3000,  4000,  5500,  7500, 10000,
                               13500, 18000, 24000, 32000, 43000, 58000, 78000};
    engine::Ref<engine::GameObject> BuyDialog, NotEnoughCashDialog, WatchVideo, RewardSuccess, RewardFailed;
    engine::Ref<engine::GameObject> leftButton, rightButton;
    engine::Ref<engine::GameObject> Bus5, Bus6, Bus7, Bus8, Bus9, Bus10, Bus11, Bus12, Bus13, Bus14, Bus15,
        Bus16, Bus17, Bus18, Bus19, Bus20;
    engine::Ref<engine::GameObject> busInfo5, busInfo6, busInfo7, busInfo8, busInfo9, busInfo10, busInfo11,
        busInfo12, busInfo13, busInfo14, busInfo15, busInfo16, busInfo17, busInfo18, busInfo19, busInfo20;
    int currentBus = 1;    // bus on display, 1 ... 16
    int currentlevel = 0;  // "CurrentLevel" read on select

    void awake() override;
    void start() override;
    void update() override;

    void LeftButtonClicked();
    void RightButtonClicked();
    void BuyButtonClicked();
    void YesButtonClickedBuyDialog();
    void NoButtonClickedBuyDialog();
    void OkButtonNotEnoughCash();
    void SelectButtonClicked();
    void BackButtonClicked();
    void VideoButtonClicked();
    void WatchVideoClick();
    void showAdd();
    void GiveReward();

    static void Reflect(engine::TypeBuilder<BusSelectionScriptNew>& t);

  private:
    void BusStatus(int bus);
    void HideLockAndPrice();
    void HideAllBuses();
    void HideAllInfo();
    void HideLockedButtons();
    void ShowLockedButtons();
    void loadGamaplay();
    /// The rewarded video's end: `completed` when the player earned the reward.
    void CompleteMethod(bool completed, const std::string& advertiser);
    engine::Co WaitforBack();
    engine::Co WaitforBack1();
    engine::Co WaitforLoadScene();
    engine::Co Waitforloadlevel();

    /// Shows bus `bus`'s model and panel alone and makes it current.
    void showBus(int bus);
    engine::Ref<engine::GameObject>& model(int bus);
    engine::Ref<engine::GameObject>& info(int bus);
    /// Price of bus 2 ... 16, or -1 when the scene gives none.
    int priceOf(int bus) const;
    bool owned(int bus);
};

}  // namespace game
