/*
 * Runs the account screen around the token that RewardClient keeps. GetUserInfo() is the common
 * refresh: it runs at start, after a sign-up and after wallet and claim replies, and its own reply
 * switches the screen to the signed-in look. Wallet updates and claims read the token first and
 * send nothing when it is empty. Since GetUserInfo() blanks the message label, handlers that have
 * a server message write it after that call. The static RewardPoint() needs only a world, so
 * points can be credited without this screen.
 */
#include "game/reward/InformationController.hpp"

#include <algorithm>
#include <chrono>

#include "engine/ads/ad_mediation.hpp"
#include "engine/core/log.hpp"
#include "engine/core/platform.hpp"
#include "engine/core/settings.hpp"
#include "engine/platform/pref_store.hpp"
#include "game/reward/RewardClient.hpp"
#include "game/state/PrefKeys.hpp"
#include "protocol/reward/proof.hpp"

namespace game {

namespace {

using engine::GameObject;
using engine::Ref;

// A reference that does not resolve is skipped, so callers need not test each object first.
void show(const Ref<GameObject>& g, bool on) {
    if (auto* o = g.get()) o->setActive(on);
}

void setText(const Ref<engine::Text>& t, std::string s) {
    if (auto* l = t.get()) l->text = std::move(s);
}

// Switches the text component alone, where show() switches a whole object.
void enableLabel(const Ref<engine::Text>& t, bool on) {
    if (auto* l = t.get()) l->setEnabled(on);
}

// A missing entry reads the same as an empty one.
std::string entryText(const Ref<engine::InputField>& f) {
    auto* in = f.get();
    return in ? in->text : std::string();
}

/// Leading and trailing white space removed (ASCII blanks, tabs and line breaks).
std::string trimmed(const std::string& s) {
    constexpr const char* kBlank = " \t\r\n\v\f";
    auto first = s.find_first_not_of(kBlank);
    // Blank-only input has to leave here: substr() with npos as its start would throw. Otherwise
    // both ends are inclusive, hence the + 1 below: "  ab " gives first 2 and last 3, so 2
    // characters are kept.
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(kBlank);
    return s.substr(first, last - first + 1);
}

std::int32_t localPoint(engine::World& w) { return readPref(w, keys::localPoint); }

// The values are matched by position, so their order here must follow the field order of
// ProofConstants.
busline::reward::ProofConstants proofConstants(const engine::Settings& s) {
    // The settings check at start guarantees each is a positive 32-bit integer.
    return {std::int32_t(s.integer("reward.sepo_multiplier")), std::int32_t(s.integer("reward.sepo_addend")),
            std::int32_t(s.integer("reward.seti_modulus")), std::int32_t(s.integer("reward.seti_multiplier")),
            std::int32_t(s.integer("reward.seti_addend"))};
}

}  // namespace

// Reply handlers capture this handle instead of `this`. They resolve it when the reply arrives and
// stop if it gives null, so a screen destroyed in the meantime is not touched.
Ref<InformationController> InformationController::self() { return ref<InformationController>(); }

// Hides what depends on a later event: the reply in GetUserInfo() enables the balance, the status
// and the refresh button, while choosing a payout method brings up the wallet background and the
// save button.
void InformationController::awake() {
    show(walletBgObj, false);
    enableLabel(currentPoint, false);
    enableLabel(statusText, false);
    show(btnRefresh, false);
    show(btnSave, false);
}

void InformationController::start() { GetUserInfo(); }

void InformationController::GetUserInfo() {
    setText(textError, "");
    auto token = reward::readToken(world());
    if (token.empty()) {
        // Signed out, the figure comes from the local preference and no request is made.
        setText(currentPoint, "Point: " + std::to_string(localPoint(world())));
        return;
    }
    // The labels change only when a reply comes in. post() drops failed exchanges without calling
    // the handler, so after one of those the screen stays as it was, apart from the emptied
    // message label.
    reward::post(world(), "/userInfo", UserModel{}, token, [me = self()](const ServerResponse& reply) {
        auto* s = me.get();
        if (!s) return;
        engine::Log::write(std::to_string(reply.data.score));
        setText(s->currentPoint, "Point: " + std::to_string(reply.data.score));
        setText(s->statusText, reply.data.username + "\nYou are already login!");
        enableLabel(s->statusText, true);
        enableLabel(s->currentPoint, true);
        show(s->userNameObj, false);
        show(s->passwordObj, false);
        show(s->btnLogin, false);
        show(s->btnRefresh, true);
    });
}

void InformationController::Signup() {
    showInterstitial();
    std::int32_t carried = localPoint(world());
    setText(textError, "");
    UserModel body;
    // Only the ends are trimmed: " ann lee " is sent as "ann lee". The password is treated the
    // same way.
    body.username = trimmed(entryText(usernameText));
    body.password = trimmed(entryText(passwordText));
    // At most 500 local points are carried into the new account: 730 becomes 500, while 120 stays
    // 120.
    body.initPoint = std::min<std::int32_t>(carried, 500);
    // "/register" never carries the Authorization header, whatever token is still stored.
    reward::post(world(), "/register", body, {}, [me = self()](const ServerResponse& reply) {
        auto* s = me.get();
        if (!s) return;
        // A reply without a token counts as a refused sign-up: its message is shown, nothing is
        // stored and the entries stay visible.
        if (reply.token.empty()) {
            setText(s->textError, reply.message);
            return;
        }
        // The keyring may ask the player for a password first (a new keyring): the screen
        // keeps drawing, and the account shows once the token is stored.
        reward::storeToken(s->world(), reply.token, [me] {
            // The store may answer on a later frame, so the handle is resolved again; the outer
            // pointer could be stale by then. GetUserInfo() belongs in here because it reads the
            // token back and would take the signed-out path without it.
            auto* s = me.get();
            if (!s) return;
            s->GetUserInfo();
            show(s->userNameObj, false);
            show(s->passwordObj, false);
        });
    });
    // The typed password stays in the entry (what the player sees as dots); the request's copy
    // is gone with `body`.
}

void InformationController::Logout() {
    // An empty token makes storeToken() erase the stored one. No callback is passed, as nothing
    // here waits for the answer.
    reward::storeToken(world(), "");
    setText(currentPoint, "Point: ");
    if (auto* in = usernameText.get()) in->text = "Username: ";
}

// Opens the wallet view for PayPal. Both method buttons are hidden, so a different method is
// picked by going through CancelWalletClick(), which shows them again.
void InformationController::PaypalClick() {
    show(walletBgObj, true);
    show(walletPaypalObj, true);
    show(btnSave, true);
    show(btnCancel, true);
    show(paypalBtn, false);
    show(binanceBtn, false);
    // withdrawPoint() reads this value later to decide which claim to send.
    selectWithdraw = 1;
}

// Works like PaypalClick(), but also shows the memo entry, whose text UpdateWallet() and
// ClaimCoin() send along with the address.
void InformationController::BinanceClick() {
    show(walletBgObj, true);
    show(walletBnbObj, true);
    show(memoObj, true);
    show(btnSave, true);
    show(btnCancel, true);
    show(binanceBtn, false);
    show(paypalBtn, false);
    selectWithdraw = 2;
}

// Hides the parts of both wallet views, so it need not know which one was open.
void InformationController::CancelWalletClick() {
    show(paypalBtn, true);
    show(binanceBtn, true);
    show(btnSave, false);
    show(btnCancel, false);
    show(walletBgObj, false);
    show(walletBnbObj, false);
    show(walletPaypalObj, false);
    show(memoObj, false);
}

void InformationController::UpdateWallet() {
    showInterstitial();
    auto token = reward::readToken(world());
    // Signed out, the call ends here: the interstitial has been requested, but nothing goes to the
    // server.
    if (token.empty()) return;
    engine::Log::write("UpdateWallet");
    UserModel body;
    body.wallet = entryText(walletText);
    body.memo = entryText(memoText);
    reward::post(world(), "/updateWallet", body, token, [me = self()](const ServerResponse& reply) {
        auto* s = me.get();
        if (!s) return;
        engine::Log::write(reply.message);
        // The refresh empties the message label first; the message goes in after it and stays.
        s->GetUserInfo();
        setText(s->textError, reply.message);
    });
}

// Sends the claim for the chosen method: 2 leads to ClaimCoin(), 1 to ClaimPaypal(). With any
// other value nothing is sent.
void InformationController::withdrawPoint() {
    if (selectWithdraw == 2)
        ClaimCoin();
    else if (selectWithdraw == 1)
        ClaimPaypal();
}

// The address and memo are read from the entries at the time of the claim and travel with it, so
// this does not depend on an earlier UpdateWallet().
void InformationController::ClaimCoin() {
    engine::Log::write("wallet" + entryText(walletText));
    showInterstitial();
    auto token = reward::readToken(world());
    if (token.empty()) return;
    engine::Log::write("ClaimCoin");
    UserModel body;
    body.wallet = entryText(walletText);
    body.memo = entryText(memoText);
    reward::post(world(), "/claimCoin", body, token, [me = self()](const ServerResponse& reply) {
        if (auto* s = me.get()) s->claimReply(reply);
    });
}

// Sends a default UserModel: unlike ClaimCoin(), it reads neither the wallet nor the memo entry.
void InformationController::ClaimPaypal() {
    showInterstitial();
    auto token = reward::readToken(world());
    if (token.empty()) return;
    reward::post(world(), "/claimPaypal", UserModel{}, token, [me = self()](const ServerResponse& reply) {
        if (auto* s = me.get()) s->claimReply(reply);
    });
}

// Shared ending of both claims. Only the exact status "success" gives the success colour; an empty
// or different status counts as failure. The colour stays on the label for later messages until
// another claim reply sets it.
void InformationController::claimReply(const ServerResponse& reply) {
    if (auto* l = textError.get()) l->color = reply.status == "success" ? kSuccessColor : kFailureColor;
    // Must come before the message is written, because it empties the same label. Its own reply
    // arrives later and leaves that label alone.
    GetUserInfo();
    setText(textError, reply.message);
    engine::Log::write(reply.message);
}

void InformationController::OpenIntro() { openLink("links.reward_info"); }
void InformationController::JoinCommunity() { openLink("links.players_channel"); }
void InformationController::CreateBinance() { openLink("links.exchange_signup"); }
void InformationController::OpenHome() { world().loadScene("MainMenu"); }

void InformationController::RewardPoint(engine::World& world, std::int32_t point) {
    auto token = reward::readToken(world);
    if (token.empty()) return;
    // The proof constants come from the settings, so without them no request can be built.
    if (!world.services.settings) return;
    auto k = proofConstants(*world.services.settings);
    // Seconds since 1970-01-01 00:00:00 UTC as a fraction; system_clock is UTC whatever the
    // device's time zone.
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    UserModel body;
    body.point = point;
    // This proof is computed from the same amount as body.point, the next one from the time. If
    // the amount is ever adjusted, both uses of `point` have to change together.
    body.sepo = busline::reward::proof_sepo(point, k);
    body.seti = busline::reward::proof_seti(now, k);
    reward::post(world, "/rewardPoint", body, token, [](const ServerResponse& reply) {
        engine::Log::write("Point Server: " + std::to_string(reply.data.score));
    });
}

// World::current() gives null when no frame is running; the points are then not sent, and a log
// line says so.
void InformationController::RewardPoint(std::int32_t point) {
    if (auto* w = engine::World::current())
        RewardPoint(*w, point);
    else
        engine::Log::engine("InformationController.RewardPoint called outside a frame; nothing sent");
}

std::string InformationController::baseURL(const engine::World& world) {
    return world.services.settings ? world.services.settings->string("reward.base_url") : std::string();
}

void InformationController::showInterstitial() {
    if (auto* ads = world().services.ads) ads->showInterstitial();
}

// Takes the name of a setting, not an address, so the links can be changed without touching the
// code. Without a platform or settings the click does nothing.
void InformationController::openLink(const char* settingKey) {
    auto* platform = world().services.platform;
    auto* settings = world().services.settings;
    if (platform && settings) platform->openURL(settings->string(settingKey));
}

void InformationController::Reflect(engine::TypeBuilder<InformationController>& t) {
    using C = InformationController;
    t.field("currentPoint", &C::currentPoint)
        .field("statusText", &C::statusText)
        .field("usernameText", &C::usernameText)
        .field("passwordText", &C::passwordText)
        .field("walletText", &C::walletText)
        .field("memoText", &C::memoText)
        .field("textError", &C::textError)
        .field("userNameObj", &C::userNameObj)
        .field("passwordObj", &C::passwordObj)
        .field("btnLogin", &C::btnLogin)
        .field("btnRefresh", &C::btnRefresh)
        .field("btnSave", &C::btnSave)
        .field("btnCancel", &C::btnCancel)
        .field("walletBnbObj", &C::walletBnbObj)
        .field("walletPaypalObj", &C::walletPaypalObj)
        .field("walletBgObj", &C::walletBgObj)
        .field("paypalBtn", &C::paypalBtn)
        .field("binanceBtn", &C::binanceBtn)
        .field("memoObj", &C::memoObj)
        .field("selectWithdraw", &C::selectWithdraw);
    // "RewardPoint" is bound to the private rewardPointOp(), because the public name is a pair of
    // static overloads. The wrapper is a single member function that supplies the screen's own
    // world.
    t.op("Signup", &C::Signup)
        .op("GetUserInfo", &C::GetUserInfo)
        .op("Logout", &C::Logout)
        .op("PaypalClick", &C::PaypalClick)
        .op("BinanceClick", &C::BinanceClick)
        .op("CancelWalletClick", &C::CancelWalletClick)
        .op("UpdateWallet", &C::UpdateWallet)
        .op("withdrawPoint", &C::withdrawPoint)
        .op("ClaimCoin", &C::ClaimCoin)
        .op("ClaimPaypal", &C::ClaimPaypal)
        .op("OpenIntro", &C::OpenIntro)
        .op("JoinCommunity", &C::JoinCommunity)
        .op("CreateBinance", &C::CreateBinance)
        .op("OpenHome", &C::OpenHome)
        .op("RewardPoint", &C::rewardPointOp);
    // An empty result means the screen is valid. selectWithdraw is judged before the list is
    // returned, so a wrong value there is reported in place of any missing references. With
    // statusText and memoObj unset, the result ends in "statusText, memoObj".
    t.validate([](const C& c) -> std::string {
        std::string missing;
        auto need = [&](bool set, const char* name) {
            if (!set) missing += (missing.empty() ? "" : ", ") + std::string(name);
        };
        need(bool(c.currentPoint), "currentPoint");
        need(bool(c.statusText), "statusText");
        need(bool(c.usernameText), "usernameText");
        need(bool(c.passwordText), "passwordText");
        need(bool(c.walletText), "walletText");
        need(bool(c.memoText), "memoText");
        need(bool(c.textError), "textError");
        need(bool(c.userNameObj), "userNameObj");
        need(bool(c.passwordObj), "passwordObj");
        need(bool(c.btnLogin), "btnLogin");
        need(bool(c.btnRefresh), "btnRefresh");
        need(bool(c.btnSave), "btnSave");
        need(bool(c.btnCancel), "btnCancel");
        need(bool(c.walletBnbObj), "walletBnbObj");
        need(bool(c.walletPaypalObj), "walletPaypalObj");
        need(bool(c.walletBgObj), "walletBgObj");
        need(bool(c.paypalBtn), "paypalBtn");
        need(bool(c.binanceBtn), "binanceBtn");
        need(bool(c.memoObj), "memoObj");
        if (c.selectWithdraw != 1 && c.selectWithdraw != 2) return "selectWithdraw must be 1 or 2";
        return missing.empty() ? "" : "InformationController needs references for: " + missing;
    });
}

}  // namespace game
