// The account screen and the crediting call against a capture server on loopback: what goes on
// the wire, byte for byte, and what the screen shows for each kind of reply.
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/core/settings.hpp"
#include "engine/platform/pref_store.hpp"
#include "protocol/reward/proof.hpp"
#include "tests/game/reward/reward_test_support.hpp"

using game::InformationController;
using testing_support::CaptureServer;
using testing_support::RewardWorld;
using testing_support::wireBody;

namespace {

// The green and red that a claim reply is expected to give the message label. The claim test
// compares whole colours, so a changed channel shows up there.
const engine::Color kGreen{54 / 255.f, 177 / 255.f, 53 / 255.f, 1};
const engine::Color kRed{1, 71 / 255.f, 71 / 255.f, 1};
const engine::Color kSceneGrey{0.9f, 0.9f, 0.9f, 1};  // the message label's colour in the scene

// GoogleTest builds this fixture anew for each test, so the requests captured and the replies set
// in one test do not reach the next. Tests that vary the starting state inside a loop build a
// server and a world of their own instead.
class AccountScreen : public ::testing::Test {
  protected:
    // Must stay declared before `w`: members are built in declaration order, and the world's
    // constructor takes its address from this server. Destruction runs the other way round, so the
    // world goes before the server it talks to.
    CaptureServer server;
    RewardWorld w{server.baseUrl()};

    /// Opens the screen signed in with `token`; the opening "/userInfo" has been answered and
    /// is forgotten.
    InformationController& openSignedIn(const std::string& token = "tok-7f3a") {
        // The token has to be stored before the screen opens, because the opening sends
        // "/userInfo" when it finds one. Stored later, nothing would be sent and the wait for one
        // request below would not be met.
        w.credentials.set("myToken", token);
        auto& c = w.open();
        EXPECT_TRUE(w.settle(&server, 1));
        server.clear();
        w.g.mark();
        return c;
    }
    // The single request the server captured, checked for its target. A wrong count is reported
    // but does not stop the test, so an empty list returns a default request rather than reading
    // all[0] out of range.
    CaptureServer::Request only(const std::string& path) {
        auto all = server.requests();
        EXPECT_EQ(all.size(), 1u);
        if (all.empty()) return {};
        EXPECT_EQ(all[0].target, path);
        return all[0];
    }
};

// HTTP header names do not depend on case, so they are lowered before being compared. Comparing
// the result as a set ignores their order but still fails on a header too many or too few.
std::set<std::string> headerNames(const CaptureServer::Request& r) {
    std::set<std::string> names;
    for (auto& [k, v] : r.headers) names.insert(CaptureServer::lower(k));
    return names;
}

// With no token stored, the balance line comes from the local points, here 0, and is drawn
// disabled. The sign-up form is up and the payout form hidden, while the payout choice already
// stands at 2, the exchange wallet, before the player has picked anything.
TEST_F(AccountScreen, FreshInstallShowsTheLocalBalanceDisabledAndSendsNothing) {
    auto& c = w.open();
    w.settle();
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(c.currentPoint->enabled());
    EXPECT_FALSE(c.statusText->enabled());
    EXPECT_EQ(c.currentPoint->text, "Point: 0");
    EXPECT_EQ(c.textError->text, "");
    EXPECT_FALSE(c.walletBgObj->activeSelf());
    EXPECT_FALSE(c.btnRefresh->activeSelf());
    EXPECT_FALSE(c.btnSave->activeSelf());
    EXPECT_TRUE(c.btnLogin->activeInHierarchy());
    EXPECT_TRUE(c.userNameObj->activeInHierarchy());
    EXPECT_EQ(c.selectWithdraw, 2);
}

TEST_F(AccountScreen, SignupSendsTheTrimmedEntriesWithoutAuthorizationEvenWithAStoredToken) {
    auto& c = openSignedIn("old-token");
    c.btnLogin->setActive(true);  // the player still sees the form of an earlier visit
    // Spaces and tabs go from both ends while inner spaces stay: "  bob rider \t" is sent as "bob
    // rider".
    c.usernameText->text = "  bob rider \t";
    c.passwordText->text = " pw with spaces  ";
    w.g.click("InformationController.Signup");
    ASSERT_TRUE(w.settle(&server, 1));

    auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/register");
    EXPECT_EQ(r.body, wireBody("bob rider", "pw with spaces"));
    EXPECT_EQ(r.headerOr("Content-Type"), "application/json");
    EXPECT_EQ(r.headerOr("Authorization"), "<none>");
    // Nothing of the game's own beyond Content-Type; the rest is HTTP's own framing.
    EXPECT_EQ(headerNames(r), (std::set<std::string>{"host", "accept", "content-type", "content-length"}));
    EXPECT_EQ(w.g.count("ad", {{"call", "interstitial"}}), 1);
}

// The points sent are the smaller of the local points and 500: 499 and 500 go as they are, 750
// goes as 500. A preference that was never written counts the same as a written 0.
TEST_F(AccountScreen, SignupCarriesTheLocalPointsCappedAt500) {
    struct Case {
        bool written;
        int localPoint;
        int initPoint;
    };
    for (Case k : {Case{false, 0, 0}, Case{true, 0, 0}, Case{true, 499, 499}, Case{true, 500, 500},
                   Case{true, 750, 500}}) {
        // A fresh server and world for each case, so the request count starts at zero and the
        // first case really has no "localPoint" written.
        CaptureServer s;
        RewardWorld rw(s.baseUrl());
        if (k.written) rw.g.prefs->setInt("localPoint", k.localPoint);
        rw.open();
        rw.g.click("InformationController.Signup");
        ASSERT_TRUE(rw.settle(&s, 1));
        ASSERT_EQ(s.count(), 1u);
        EXPECT_EQ(s.requests()[0].body, wireBody("", "", "", "", 0, 0, 0, k.initPoint)) << k.localPoint;
    }
}

// The reply to "/register" makes the screen store the token and ask for "/userInfo" by itself,
// which is why one click is followed by a wait for two requests. The account view is filled from
// the second reply: the sign-up reply here holds neither a score nor a name.
TEST_F(AccountScreen, SignupReplyWithATokenStoresItAndSignsIn) {
    auto& c = w.open();
    c.usernameText->text = "bob";
    c.passwordText->text = "hunter2";
    server.replyTo("/register", {200, R"({"status":"success","token":"tok-new"})"});
    server.replyTo("/userInfo", {200, R"({"data":{"score":42,"username":"bob"}})"});
    w.g.click("InformationController.Signup");
    ASSERT_TRUE(w.settle(&server, 2));

    EXPECT_EQ(w.token(), "tok-new");
    auto all = server.requests();
    ASSERT_EQ(all.size(), 2u);  // exactly one "/userInfo" follows
    EXPECT_EQ(all[1].target, "/userInfo");
    EXPECT_EQ(all[1].headerOr("Authorization"), "JWT tok-new");
    EXPECT_EQ(c.currentPoint->text, "Point: 42");
    EXPECT_TRUE(c.currentPoint->enabled());
    // The status line is the server's user name, a line break and a fixed sentence.
    EXPECT_EQ(c.statusText->text, "bob\nYou are already login!");
    EXPECT_TRUE(c.statusText->enabled());
    EXPECT_FALSE(c.userNameObj->activeSelf());
    EXPECT_FALSE(c.passwordObj->activeSelf());
    EXPECT_FALSE(c.btnLogin->activeSelf());
    EXPECT_TRUE(c.btnRefresh->activeSelf());
    EXPECT_TRUE(w.g.logged("42"));
}

// An empty token counts as no token. The message is shown, the form stays up, and the request
// count of 1 shows that no balance is asked for.
TEST_F(AccountScreen, SignupReplyWithoutATokenShowsTheMessageAndChangesNothingElse) {
    auto& c = w.open();
    c.usernameText->text = "bob";
    server.replyTo("/register", {200, R"({"status":"failed","message":"That name is taken.","token":""})"});
    w.g.click("InformationController.Signup");
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_EQ(server.count(), 1u);
    EXPECT_EQ(c.textError->text, "That name is taken.");
    EXPECT_EQ(w.token(), "");
    EXPECT_TRUE(c.userNameObj->activeSelf());
    EXPECT_TRUE(c.btnLogin->activeSelf());
    EXPECT_FALSE(c.currentPoint->enabled());
}

TEST_F(AccountScreen, AuthenticatedRequestsCarryTheTokenAndExactlyTheirMembers) {
    auto& c = openSignedIn("tok-7f3a");
    c.walletText->text = " 0xAbC 1 ";
    c.memoText->text = "memo ";
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* path;
        std::string body;
    };
    // Unlike the sign-up entries, the address and memo are expected untrimmed, with their outer
    // spaces kept.
    const std::string walletBody = wireBody("", "", " 0xAbC 1 ", "memo ");
    // Both payout fields are filled for all four cases, so the plain wireBody() of the refresh and
    // of the last claim shows that these two leave the address and memo out.
    std::vector<Case> cases = {
        {"refresh", [&] { w.g.click("InformationController.GetUserInfo"); }, "/userInfo", wireBody()},
        {"save",
         [&] {
             // The save button is hidden until a payout method has been chosen, so the form is
             // opened before the save is clicked.
             c.BinanceClick();
             w.g.click("InformationController.UpdateWallet");
         },
         "/updateWallet", walletBody},
        {"claim coin", [&] { c.ClaimCoin(); }, "/claimCoin", walletBody},
        {"claim paypal", [&] { c.ClaimPaypal(); }, "/claimPaypal", wireBody()},
    };
    for (auto& k : cases) {
        server.clear();
        k.act();
        ASSERT_TRUE(w.settle(&server, 1)) << k.what;
        auto all = server.requests();
        // More than one request is allowed, since a save or a coin claim is followed by a
        // "/userInfo" refresh. The request under test is the first one.
        ASSERT_GE(all.size(), 1u) << k.what;
        auto& r = all[0];
        EXPECT_EQ(r.target, k.path) << k.what;
        EXPECT_EQ(r.body, k.body) << k.what;
        EXPECT_EQ(r.headerOr("Authorization"), "JWT tok-7f3a") << k.what;
        EXPECT_EQ(r.headerOr("Content-Type"), "application/json") << k.what;
        EXPECT_EQ(headerNames(r), (std::set<std::string>{"host", "accept", "content-type", "content-length",
                                                         "authorization"}))
            << k.what;
    }
}

// Calls the crediting function without opening the screen: it needs just a world and a stored
// token. The expected proofs are worked out with the same settings values, so a changed setting
// does not break the test.
TEST_F(AccountScreen, RewardPointSendsThePointAndBothProofs) {
    w.credentials.set("myToken", "tok-7f3a");
    auto& s = *w.g.world.services.settings;
    busline::reward::ProofConstants k{
        int(s.integer("reward.sepo_multiplier")), int(s.integer("reward.sepo_addend")),
        int(s.integer("reward.seti_modulus")), int(s.integer("reward.seti_multiplier")),
        int(s.integer("reward.seti_addend"))};
    auto unixNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    double before = unixNow();
    InformationController::RewardPoint(w.g.world, 30);  // level 1 completed
    double after = unixNow();
    server.replyTo("/rewardPoint", {200, R"({"status":"success","data":{"score":1230}})"});
    ASSERT_TRUE(w.settle(&server, 1));
    auto r = only("/rewardPoint");
    // The call may straddle a second: either side's proof is the right one.
    std::set<std::string> expected;
    // Builds one acceptable body for the time before the call and one for the time after. If both
    // times give the same proof, the set simply holds a single body.
    for (double t : {before, after})
        expected.insert(wireBody("", "", "", "", 30, busline::reward::proof_sepo(30, k),
                                 busline::reward::proof_seti(t, k)));
    EXPECT_TRUE(expected.count(r.body)) << r.body;
    EXPECT_EQ(r.headerOr("Authorization"), "JWT tok-7f3a");
    EXPECT_TRUE(w.g.logged("Point Server: 1230"));
}

// Crediting is tied to the world, not to the screen, so its reply is still handled and logged
// after another scene has replaced the screen. The next test holds the opposite rule for a
// refresh.
TEST_F(AccountScreen, RewardPointReplyIsHandledAfterTheScreenIsGone) {
    openSignedIn("tok-7f3a");
    server.replyTo("/rewardPoint", {200, R"({"data":{"score":90}})"});
    InformationController::RewardPoint(w.g.world, 90);
    w.g.load("Splash");
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_TRUE(w.g.logged("Point Server: 90"));
}

TEST_F(AccountScreen, ARefreshReplyAfterTheScreenIsGoneIsDropped) {
    auto& c = openSignedIn("tok-7f3a");
    server.replyTo("/userInfo", {200, R"({"data":{"score":5,"username":"bob"}})"});
    c.GetUserInfo();
    // The scene changes before the reply is handled. From here on `c` refers to an object of the
    // scene that was left, so the checks read the log and not the screen.
    w.g.load("Splash");
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_FALSE(w.g.logged("5"));
}

// The token check stops the sending but comes after the advert and the address line. Four calls
// give three adverts, no request and one log line: "wallet" followed by the address. The
// "UpdateWallet" line, which a signed-in save does log, must be absent.
TEST_F(AccountScreen, WithoutATokenNothingIsSentButTheAdsAndTheWalletLineStay) {
    auto& c = w.open();
    c.walletText->text = "0xabc";
    w.g.mark();
    c.UpdateWallet();
    c.withdrawPoint();  // right after opening: the exchange-wallet claim
    c.ClaimPaypal();
    InformationController::RewardPoint(w.g.world, 30);
    w.settle();
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(w.g.count("ad", {{"call", "interstitial"}}), 3);
    EXPECT_EQ(w.g.logs, (std::vector<std::string>{"wallet0xabc"}));
    EXPECT_EQ(c.textError->text, "");
}

// The one claim button follows selectWithdraw: 2, the starting value, leads to "/claimCoin" and 1
// leads to "/claimPaypal".
TEST_F(AccountScreen, ClaimRightAfterOpeningGoesToTheExchangeWalletAndPaypalAfterChoosingIt) {
    auto& c = openSignedIn();
    w.g.click("InformationController.withdrawPoint");
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_EQ(server.requests().at(0).target, "/claimCoin");

    server.clear();
    w.g.click("InformationController.PaypalClick");
    EXPECT_EQ(c.selectWithdraw, 1);
    w.g.click("InformationController.withdrawPoint");
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_EQ(server.requests().at(0).target, "/claimPaypal");
}

// Green needs the status to be exactly "success": "Success" with a capital gives red, and so does
// a reply without a status. Whatever the outcome, the claim is followed by one balance refresh,
// hence two requests per case.
TEST_F(AccountScreen, ClaimRepliesColourTheMessageAndRefreshTheBalance) {
    struct Case {
        const char* reply;
        engine::Color colour;
        const char* message;
    };
    auto& c = openSignedIn();
    server.replyTo("/userInfo", {200, R"({"data":{"score":0,"username":"bob"}})"});
    for (Case k : {Case{R"({"status":"success","message":"Paid 120 points."})", kGreen, "Paid 120 points."},
                   Case{R"({"status":"Success","message":"Paid?"})", kRed, "Paid?"},
                   Case{R"({"status":"failed","message":"Nothing to claim."})", kRed, "Nothing to claim."},
                   Case{R"({})", kRed, ""}}) {
        server.clear();
        // Starts the log afresh for each case, so a message logged by an earlier case cannot
        // satisfy the check below.
        w.g.mark();
        server.replyTo("/claimCoin", {200, k.reply});
        c.ClaimCoin();
        ASSERT_TRUE(w.settle(&server, 2)) << k.reply;
        auto all = server.requests();
        ASSERT_EQ(all.size(), 2u) << k.reply;
        EXPECT_EQ(all[1].target, "/userInfo") << k.reply;  // the balance refresh
        EXPECT_EQ(c.textError->color, k.colour) << k.reply;
        EXPECT_EQ(c.textError->text, k.message) << k.reply;  // still there after the refresh reply
        EXPECT_TRUE(w.g.logged(k.message)) << k.reply;
        EXPECT_EQ(c.currentPoint->text, "Point: 0");
    }
}

// A save sends a second request of its own, the balance refresh. At the end both results must
// stand: the save's message in the label and the refreshed score in the balance line, neither
// wiping out the other.
TEST_F(AccountScreen, SavingAnAddressShowsTheMessageAfterTheRefreshStarted) {
    auto& c = openSignedIn();
    server.replyTo("/updateWallet", {200, R"({"status":"success","message":"Address saved."})"});
    server.replyTo("/userInfo", {200, R"({"data":{"score":77,"username":"bob"}})"});
    c.UpdateWallet();
    EXPECT_TRUE(w.g.logged("UpdateWallet"));
    ASSERT_TRUE(w.settle(&server, 2));
    EXPECT_EQ(server.requests().at(1).target, "/userInfo");
    EXPECT_EQ(c.textError->text, "Address saved.");
    EXPECT_TRUE(w.g.logged("Address saved."));
    EXPECT_EQ(c.currentPoint->text, "Point: 77");
}

// Logging out empties the balance and user name lines down to their prefixes but leaves the status
// line and the refresh button alone. A refresh after that finds no token, sends nothing and shows
// the local points, here 7.
TEST_F(AccountScreen, LogoutForgetsTheTokenAndTheNextRefreshStaysLocal) {
    // Set before the screen opens, so that the opening request is answered with "bob" and the
    // status line checked after the logout has a name in it.
    server.replyTo("/userInfo", {200, R"({"data":{"score":42,"username":"bob"}})"});
    auto& c = openSignedIn();
    w.g.prefs->setInt("localPoint", 7);
    w.g.click("InformationController.Logout");
    EXPECT_EQ(w.token(), "");
    EXPECT_EQ(c.currentPoint->text, "Point: ");
    EXPECT_EQ(c.usernameText->text, "Username: ");
    EXPECT_EQ(c.statusText->text, "bob\nYou are already login!");  // left as it was
    EXPECT_TRUE(c.btnRefresh->activeSelf());
    w.g.click("InformationController.GetUserInfo");
    w.settle();
    EXPECT_EQ(server.count(), 0u);
    EXPECT_EQ(c.currentPoint->text, "Point: 7");
}

TEST_F(AccountScreen, ATokenLeftInThePlainPreferenceIsTakenOverOnFirstUse) {
    w.g.prefs->setString("myToken", "tok-plain");
    w.open();
    ASSERT_TRUE(w.settle(&server, 1));
    auto r = only("/userInfo");
    EXPECT_EQ(r.headerOr("Authorization"), "JWT tok-plain");
    // The default "?" tells an emptied preference from a removed one: the key must still be there,
    // holding an empty string.
    EXPECT_EQ(w.g.prefs->getString("myToken", "?"), "");
    EXPECT_EQ(w.token(), "tok-plain");
}

TEST_F(AccountScreen, ARefusedOrUnreachableServerLeavesTheScreenAsItWas) {
    // A port that nothing listens on: bind one, then let it go.
    std::string refusedUrl;
    {
        // The server's destructor at the end of this block gives up the port, while the copied
        // address outlives it.
        CaptureServer gone;
        refusedUrl = gone.baseUrl();
    }
    struct Case {
        const char* what;
        bool refused;
    };
    for (Case k : {Case{"HTTP 401", false}, Case{"connection refused", true}}) {
        CaptureServer s;
        // The 401 replies carry a message and a token on purpose: if their bodies were read, the
        // label would change and "tok-x" would be stored.
        for (auto* p : {"/register", "/userInfo", "/claimCoin", "/updateWallet"})
            s.replyTo(p, {401, R"({"status":"failed","message":"Not signed in.","token":"tok-x"})"});
        RewardWorld rw(k.refused ? refusedUrl : s.baseUrl());
        rw.credentials.set("myToken", "tok-stale");
        auto& c = rw.open();
        rw.settle(&s, k.refused ? 0 : 1);
        c.textError->text = "earlier";
        c.UpdateWallet();
        c.ClaimCoin();
        // The counts add up on one server: the opening request, then a save and a claim make 3,
        // and the sign-up below makes 4. A refresh after a failed save or claim would push the
        // total past 4. In the refused case nothing can reach `s`, so there is nothing to wait
        // for.
        rw.settle(&s, k.refused ? 0 : 3);
        EXPECT_EQ(c.textError->text, "earlier") << k.what;
        EXPECT_EQ(c.textError->color, kSceneGrey) << k.what;
        EXPECT_FALSE(c.currentPoint->enabled()) << k.what;
        EXPECT_FALSE(c.statusText->enabled()) << k.what;
        // The form is still up although a token is stored: the account view comes with a good
        // "/userInfo" reply, not with the token alone.
        EXPECT_TRUE(c.btnLogin->activeSelf()) << k.what;

        rw.credentials.erase("myToken");
        rw.g.mark();
        c.Signup();
        rw.settle(&s, k.refused ? 0 : 4);
        EXPECT_EQ(c.textError->text, "") << k.what;  // emptied before sending, no message after
        EXPECT_EQ(rw.token(), "") << k.what;
        EXPECT_TRUE(c.userNameObj->activeSelf()) << k.what;
        EXPECT_EQ(rw.g.logs, std::vector<std::string>{}) << k.what;
        if (!k.refused) {
            EXPECT_EQ(s.count(), 4u);
        }
    }
}

// An empty object is a valid reply whose absent members read as empty text and 0. A refresh
// therefore still enables the status line, with an empty name before its line break, whereas the
// bodies in the next test are dropped whole.
TEST_F(AccountScreen, AnEmptyObjectReplyReadsAsEmptyMembers) {
    auto& c = w.open();
    server.replyTo("/register", {200, "{}"});
    c.Signup();
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_EQ(server.count(), 1u);  // no token: a failure, nothing more is sent
    EXPECT_EQ(w.token(), "");
    EXPECT_EQ(c.textError->text, "");

    server.clear();
    w.credentials.set("myToken", "tok-7f3a");
    server.replyTo("/userInfo", {200, "{}"});
    c.GetUserInfo();
    ASSERT_TRUE(w.settle(&server, 1));
    EXPECT_EQ(c.currentPoint->text, "Point: 0");
    EXPECT_EQ(c.statusText->text, "\nYou are already login!");
    EXPECT_TRUE(c.statusText->enabled());
}

TEST_F(AccountScreen, RepliesThatAreNotOneObjectAreDropped) {
    auto& c = openSignedIn();
    for (const char* body : {"", "[]", "\"text\"", "42", "{\"data\":", "<html>busy</html>", "{} {}"}) {
        server.replyTo("/userInfo", {200, body});
        // Values no reply here would give, so any handling at all would show: even a reply read as
        // empty would turn them into "Point: 0" and the signed-in sentence.
        c.currentPoint->text = "Point: 9";
        c.statusText->text = "";
        c.GetUserInfo();
        ASSERT_TRUE(w.settle(&server, 1)) << body;
        server.clear();
        EXPECT_EQ(c.currentPoint->text, "Point: 9") << body;
        EXPECT_EQ(c.statusText->text, "") << body;
        EXPECT_EQ(w.g.logs, std::vector<std::string>{}) << body;
    }
}

// Choosing a method shows its part of the form and hides both choice buttons; the memo belongs to
// the exchange wallet alone. Cancelling hides the whole form and brings the buttons back, but
// keeps both the choice and the typed address.
TEST_F(AccountScreen, PayoutFormViews) {
    auto& c = w.open();
    c.walletText->text = "kept";
    w.g.click("InformationController.PaypalClick");
    EXPECT_TRUE(c.walletBgObj->activeSelf());
    EXPECT_TRUE(c.walletPaypalObj->activeSelf());
    EXPECT_FALSE(c.walletBnbObj->activeSelf());
    EXPECT_FALSE(c.memoObj->activeSelf());
    EXPECT_TRUE(c.btnSave->activeSelf());
    EXPECT_TRUE(c.btnCancel->activeSelf());
    EXPECT_FALSE(c.paypalBtn->activeSelf());
    EXPECT_FALSE(c.binanceBtn->activeSelf());
    EXPECT_TRUE(c.walletText->isActiveAndEnabled());  // the one address entry serves both methods

    w.g.click("InformationController.CancelWalletClick");
    for (auto* g :
         {&c.btnSave, &c.btnCancel, &c.walletBgObj, &c.walletBnbObj, &c.walletPaypalObj, &c.memoObj})
        EXPECT_FALSE((*g)->activeSelf()) << (*g)->name;
    EXPECT_TRUE(c.paypalBtn->activeSelf());
    EXPECT_TRUE(c.binanceBtn->activeSelf());
    EXPECT_EQ(c.selectWithdraw, 1);  // cancel keeps the choice

    w.g.click("InformationController.BinanceClick");
    EXPECT_TRUE(c.walletBnbObj->activeSelf());
    EXPECT_TRUE(c.memoObj->activeSelf());
    EXPECT_FALSE(c.walletPaypalObj->activeSelf());
    EXPECT_EQ(c.selectWithdraw, 2);
    EXPECT_EQ(c.walletText->text, "kept");
}

TEST_F(AccountScreen, LinksOpenTheSettingsAddressesAndHomeLoadsTheMenu) {
    w.open();
    auto& s = *w.g.world.services.settings;
    struct Case {
        const char* op;
        const char* key;
    };
    for (Case k : {Case{"InformationController.OpenIntro", "links.reward_info"},
                   Case{"InformationController.JoinCommunity", "links.players_channel"},
                   Case{"InformationController.CreateBinance", "links.exchange_signup"}}) {
        w.g.mark();
        w.g.click(k.op);
        // The address is read from the settings by key, so the test holds whatever the links are
        // set to.
        EXPECT_EQ(w.g.count("url", {{"url", s.string(k.key)}}), 1) << k.op;
    }
    EXPECT_EQ(InformationController::baseURL(w.g.world), server.baseUrl());
    w.g.click("InformationController.OpenHome");
    // OpenHome merely asks for the switch: right after the click it is still pending.
    EXPECT_TRUE(w.g.world.sceneSwitchPending());
}

// Loading has to fail when a reference the screen needs is not set. The error names the file and
// the unset field, so a broken scene can be put right from the message alone.
TEST(AccountScreenScene, AScreenWithAMissingReferenceFailsToLoadNamingIt) {
    testing_support::GameWorld g;
    engine::Scene scene;
    auto err =
        g.loader
            .buildFromText(g.world, R"({"objects": [{"name": "Label", "components": [{"type": "Text"}]},
                     {"name": "C", "components": [{"type": "InformationController", "fields": {"currentPoint": "Label"}}]}]})",
                           "Broken.json", scene)
            .error();
    EXPECT_NE(err.find("Broken.json"), std::string::npos) << err;
    EXPECT_NE(err.find("statusText"), std::string::npos) << err;
    EXPECT_EQ(err.find("currentPoint,"), std::string::npos) << err;
}

// The co_return makes this a coroutine, so its body runs when the world runs it and not at the
// call.
engine::Co creditFromAFrame(std::int32_t point) {
    // Level completion runs inside a frame: the crediting call finds that frame's world.
    InformationController::RewardPoint(point);
    co_return;
}

// The overload without a world relies on the one whose frame is running. Called straight from the
// test it finds none and drops the credit of 30. Started as a coroutine on the screen, it sends
// the 120.
TEST_F(AccountScreen, TheClassWideCreditFindsTheWorldOfTheRunningFrame) {
    auto& c = openSignedIn();
    InformationController::RewardPoint(30);  // outside any frame: nothing to send it with
    w.settle();
    EXPECT_EQ(server.count(), 0u);
    w.g.world.startCoroutine(c, creditFromAFrame(120));
    ASSERT_TRUE(w.settle(&server, 1));
    auto r = only("/rewardPoint");
    // The comma belongs to the search: without it 1200 would match as well.
    EXPECT_NE(r.body.find(R"("point":120,)"), std::string::npos) << r.body;
}

}  // namespace

// On a desktop whose first sign-up makes the keyring ask for a new keyring's password, the store
// answers only once the player has chosen one: here after 2 s. The screen keeps drawing frames
// all that while, asks for the balance only once the token is stored, and then shows the account.
TEST(AccountScreenSlowKeyring, FramesKeepComingWhileTheKeyringTakesTwoSecondsAndTheSignUpCompletes) {
    CaptureServer server;
    // The second argument makes the keyring take 2000 ms to answer.
    RewardWorld w(server.baseUrl(), std::chrono::milliseconds(2000));
    // The delay is the keyring's own, so with another backend there would be nothing to measure.
    if (w.credentials.backend() != engine::CredentialStore::Backend::SecretService)
        GTEST_SKIP() << "no Secret Service in this session (./dev test runs one)";
    auto& c = w.open();
    c.usernameText->text = "bob";
    c.passwordText->text = "hunter2";
    server.replyTo("/register", {200, R"({"status":"success","token":"tok-slow"})"});
    server.replyTo("/userInfo", {200, R"({"data":{"score":42,"username":"bob"}})"});
    w.g.click("InformationController.Signup");

    const auto began = std::chrono::steady_clock::now();
    long framesWhileKeyringBusy = 0, userInfoBeforeAnswer = 0;
    bool done = false;
    for (int i = 0; i < 20000 && !done; ++i) {  // 20 s of wall time at most
        // The loop polls and draws by hand instead of calling settle, because it has to count the
        // frames drawn while the keyring's answer is outstanding.
        w.http.poll();
        w.credentials.poll();
        if (w.credentials.pending() > 0) {
            ++framesWhileKeyringBusy;
            // Looks through all captured requests on each pass, so one early "/userInfo" may be
            // counted many times. That does no harm, as the expected sum is 0.
            for (auto& r : server.requests()) userInfoBeforeAnswer += r.target == "/userInfo";
        }
        w.g.frames(1);
        // Done needs the account on screen and both queues empty, so the loop cannot end while a
        // request or a keyring write is still under way.
        done = c.statusText->enabled() && w.http.pending() == 0 && w.credentials.pending() == 0;
        ::usleep(1000);
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(done) << "the sign-up never completed";
    // A lower bound: a quicker finish would mean that the screen had not waited for the keyring,
    // and the frame count below would prove nothing.
    EXPECT_GE(waited, 2.0) << "the keyring's answer took its 2 s";
    // Each pass sleeps for at least 1 ms, so 2 s hold at most about 2000 frames. The bound of 200
    // leaves room for a slow machine, while a poll that blocked until the answer came would leave
    // the count near zero.
    EXPECT_GT(framesWhileKeyringBusy, 200) << "frames stopped while the keyring was busy";
    EXPECT_EQ(userInfoBeforeAnswer, 0) << "the balance is asked for once the token is stored";
    EXPECT_EQ(c.statusText->text, "bob\nYou are already login!");
    EXPECT_FALSE(c.userNameObj->activeSelf());
    // In the keyring itself, not only in this run's memory.
    engine::CredentialStore fresh(testing_support::testCredentialOptions());
    // A second store reads the token back. If none is found, value_or turns that into an empty
    // string, and the comparison fails with a readable message.
    EXPECT_EQ(fresh.get("myToken").value_or(""), "tok-slow");
}
