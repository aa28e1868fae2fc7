// The account screen against the real reward server (busline-server's busline-server),
// started on a free loopback port with its own database: the whole account life, sign-up to
// claim, as a player would go through it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/game/reward/reward_test_support.hpp"

extern char** environ;

using game::InformationController;
using testing_support::RewardWorld;
namespace fs = std::filesystem;

namespace {

fs::path serverBinary() {
    if (const char* p = std::getenv("BUSLINE_SERVER_BIN"); p && *p) return p;
#ifdef BUSLINE_SERVER_BIN
    return BUSLINE_SERVER_BIN;
#endif
    // This test runs from <build>/game; the server is built into <build>/busline-server.
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path().parent_path() / "busline-server/busline-server";
}

/// busline-server on 127.0.0.1 with a port of its own choosing, a fresh database folder and its
/// request log in a file; stopped with SIGTERM.
class ServerProcess {
  public:
    bool start(const fs::path& bin, std::string& why) {
        dir_ = fs::temp_directory_path() / ("busline-reward-e2e-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return (why = "pipe"), false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, log().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> args = {bin.string(),
                                         "--port",
                                         "0",
                                         "--db",
                                         (dir_ / "reward.sqlite").string(),
                                         "--settings",
                                         std::string(GAME_CONTENT) + "/settings.toml",
                                         "--threads",
                                         "2"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            return (why = "cannot start " + bin.string()), false;
        }
        // First stdout line: "listening on 127.0.0.1:PORT".
        std::string line;
        char ch;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0 || ::read(out[0], &ch, 1) != 1) break;
            line += ch;
        }
        ::close(out[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) return (why = "the server said: " + line + readLog()), false;
        base_ = "http://" + line.substr(prefix.size(), line.size() - prefix.size() - 1);
        return true;
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    const std::string& baseUrl() const { return base_; }
    fs::path log() const { return dir_ / "server.log"; }
    std::string readLog() const {
        std::ifstream f(log());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

  private:
    pid_t pid_ = -1;
    fs::path dir_;
    std::string base_;
};

void waitForNextSecond() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::this_thread::sleep_until(ceil<seconds>(now) + milliseconds(20));
}

TEST(AccountScreenWithTheRewardServer, SignUpEarnClaimAndSignInAgain) {
    auto bin = serverBinary();
    if (bin.empty() || !fs::exists(bin)) GTEST_SKIP() << "busline-server not built (" << bin << ")";
    ServerProcess server;
    std::string why;
    ASSERT_TRUE(server.start(bin, why)) << why;

    RewardWorld w(server.baseUrl());
    auto& c = w.open();
    w.settle();
    const std::string name = "rider" + std::to_string(std::random_device{}() % 1000000);
    const std::string password = "correct horse battery";

    // Sign up: the reply's token is stored and the screen shows the new account.
    c.usernameText->text = "  " + name + " ";
    c.passwordText->text = password;
    w.g.click("InformationController.Signup");
    ASSERT_TRUE(w.settle());
    const std::string token = w.token();
    ASSERT_FALSE(token.empty()) << c.textError->text;
    EXPECT_EQ(c.statusText->text, name + "\nYou are already login!");
    EXPECT_EQ(c.currentPoint->text, "Point: 0");
    EXPECT_FALSE(c.btnLogin->activeSelf());

    // Two completed levels credit 30 + 60 points; the proof from the shared settings passes.
    InformationController::RewardPoint(w.g.world, 30);
    ASSERT_TRUE(w.settle());
    EXPECT_TRUE(w.g.logged("Point Server: 30"));
    // The server credits an account once per second of the proof's clock: the next level is
    // completed in a later second.
    waitForNextSecond();
    InformationController::RewardPoint(w.g.world, 60);
    ASSERT_TRUE(w.settle());
    EXPECT_TRUE(w.g.logged("Point Server: 90")) << server.readLog();
    w.g.click("InformationController.GetUserInfo");
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(c.currentPoint->text, "Point: 90");

    // A claim with no address is refused in red; save one, claim in green, a second claim is red.
    c.ClaimCoin();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(c.textError->color, InformationController::kFailureColor);
    EXPECT_FALSE(c.textError->text.empty());
    EXPECT_EQ(c.currentPoint->text, "Point: 90");

    w.g.click("InformationController.BinanceClick");
    c.walletText->text = "bnb1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh";
    c.memoText->text = "104729";
    w.g.click("InformationController.UpdateWallet");
    ASSERT_TRUE(w.settle());
    EXPECT_FALSE(c.textError->text.empty());

    w.g.click("InformationController.withdrawPoint");
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(c.textError->color, InformationController::kSuccessColor) << c.textError->text;
    EXPECT_EQ(c.currentPoint->text, "Point: 0");
    c.withdrawPoint();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(c.textError->color, InformationController::kFailureColor) << c.textError->text;

    // A token the server did not sign gets HTTP 401: dropped, the screen stays as it was.
    w.credentials.set("myToken", token + "x");
    c.currentPoint->text = "Point: 12345";
    c.GetUserInfo();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(c.currentPoint->text, "Point: 12345");

    // Sign out, then in again from a "reinstalled" screen: the right password gets a token for
    // the same account, a wrong one a message and no token.
    w.g.click("InformationController.Logout");
    EXPECT_EQ(w.token(), "");
    w.g.load("Information");
    w.g.frames(1);
    auto& again = w.screen();
    again.usernameText->text = name;
    again.passwordText->text = "wrong password";
    again.Signup();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.token(), "");
    EXPECT_FALSE(again.textError->text.empty());
    again.passwordText->text = password;
    again.Signup();
    ASSERT_TRUE(w.settle());
    EXPECT_FALSE(w.token().empty());
    EXPECT_EQ(again.statusText->text, name + "\nYou are already login!");
    EXPECT_EQ(again.currentPoint->text, "Point: 0");

    // The server's request log names endpoints and outcomes, never the token or the password.
    auto log = server.readLog();
    EXPECT_NE(log.find("/rewardPoint"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find(password), std::string::npos);
}

}  // namespace
