#pragma once
// The account screen ("Information"): sign-up with the reward server, the point balance, the
// payout address and the two claims; also the class-wide crediting call that level completion
// uses. Every request goes through game/reward/RewardClient (token, headers, lenient replies).
//
// Reply handlers hold a handle to the screen: a reply that arrives after the screen is gone is
// dropped. RewardPoint's handler needs no screen.
#include <cstdint>
#include <string>

#include "engine/core/behaviour.hpp"
#include "engine/ui/ui_components.hpp"
#include "game/reward/ServerResponse.hpp"

namespace game {

class InformationController : public engine::Behaviour {
  public:
    static constexpr std::string_view kTypeName = "InformationController";

    // Scene references (all required; the scene fails to load naming the missing one).
    engine::Ref<engine::Text> currentPoint;        ///< "Point: " + balance
    engine::Ref<engine::Text> statusText;          ///< user name + "\nYou are already login!"
    engine::Ref<engine::InputField> usernameText;  ///< the user-name entry (read at sign-up)
    engine::Ref<engine::InputField> passwordText;  ///< the password entry (read at sign-up, never kept)
    engine::Ref<engine::InputField> walletText;    ///< payout address entry
    engine::Ref<engine::InputField> memoText;      ///< memo entry for an exchange wallet address
    engine::Ref<engine::Text> textError;           ///< server messages; colour set by claim replies
    engine::Ref<engine::GameObject> userNameObj, passwordObj;
    engine::Ref<engine::GameObject> btnLogin, btnRefresh, btnSave, btnCancel;
    engine::Ref<engine::GameObject> walletBnbObj, walletPaypalObj, walletBgObj;
    engine::Ref<engine::GameObject> paypalBtn, binanceBtn, memoObj;

    /// The chosen payout method: 1 = PayPal, 2 = exchange wallet. 2 whenever the screen is created.
    int selectWithdraw = 2;

    static constexpr engine::Color kSuccessColor{54 / 255.f, 177 / 255.f, 53 / 255.f, 1};
    static constexpr engine::Color kFailureColor{1, 71 / 255.f, 71 / 255.f, 1};

    void awake() override;
    void start() override;

    void Signup();
    void GetUserInfo();
    void Logout();
    void PaypalClick();
    void BinanceClick();
    void CancelWalletClick();
    void UpdateWallet();
    void withdrawPoint();
    void ClaimCoin();
    void ClaimPaypal();
    void OpenIntro();
    void JoinCommunity();
    void CreateBinance();
    void OpenHome();

    /// Credits `point` reward points to the signed-in account ("/rewardPoint" with the proof over
    /// the amount and the current UTC time); signed out, nothing is sent and nothing is kept for
    /// later. The reply only writes "Point Server: " + balance to the log. Main thread.
    static void RewardPoint(engine::World& world, std::int32_t point);
    /// The same for the world whose frame is running (level completion runs inside a frame).
    static void RewardPoint(std::int32_t point);

    /// The reward server's base address (scheme, host, port; no trailing slash), from settings.
    static std::string baseURL(const engine::World& world);

    static void Reflect(engine::TypeBuilder<InformationController>& t);

  private:
    void rewardPointOp(int point) { RewardPoint(world(), point); }
    void claimReply(const ServerResponse& reply);
    void showInterstitial();
    void openLink(const char* settingKey);
    engine::Ref<InformationController> self();
};

}  // namespace game
