// A sign-up against the real reward server, waiting at most 5 s (game time) for the balance. While
// a request is out, the headless game's time runs no faster than wall time, so this holds however
// fast or loaded the machine is. Runs: BUSLINE_SIGNIN_RUNS (default 1).
#include <gtest/gtest.h>

#include <regex>

#include "tests/reliability/reliability_support.hpp"

using namespace reliability;

namespace {

TEST(SignIn, BalanceShowsWithinFiveSecondsAgainstTheRealServer) {
    const int runs = envInt("BUSLINE_SIGNIN_RUNS", 1);
    for (int r = 0; r < runs; ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        TempDir dir("signin");
        // The shipped server takes no starting points from a device; this one takes the client's
        // capped 500, so the balance the player waits for is a number the reply alone can bring.
        std::string serverSettings = readText(std::string(GAME_CONTENT) + "/settings.toml");
        serverSettings =
            std::regex_replace(serverSettings, std::regex("max_init_point = [0-9]+"), "max_init_point = 500");
        std::ofstream(dir.path() / "server.toml") << serverSettings;
        Child server =
            Child::spawn({SERVER_BIN, "--port", "0", "--db", (dir.path() / "reward.sqlite").string(),
                          "--settings", (dir.path() / "server.toml").string(), "--threads", "2"},
                         dir.path() / "server.txt");
        ASSERT_GT(server.pid, 0);
        std::smatch m;
        std::string said;
        const std::regex listening("listening on (127\\.0\\.0\\.1:[0-9]+)");
        for (int i = 0; i < 1000 && !std::regex_search(said, m, listening); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            said = readText(dir.path() / "server.txt");
        }
        ASSERT_TRUE(std::regex_search(said, m, listening)) << said;
        std::string settings = readText(std::string(GAME_CONTENT) + "/settings.toml");
        settings = std::regex_replace(settings, std::regex("base_url = \"[^\"]*\""),
                                      "base_url = \"http://" + m[1].str() + "\"");
        std::ofstream(dir.path() / "settings.toml") << settings;

        auto start = std::chrono::steady_clock::now();
        Child game = Child::spawn(
            {GAME_BIN, "--headless", "--content", GAME_CONTENT, "--settings",
             (dir.path() / "settings.toml").string(), "--data-dir", (dir.path() / "data").string(),
             "--script", std::string(SOURCE_DIR) + "/tests/reliability/sign_in.json"},
            dir.path() / "game.txt");
        int code = game.wait(std::chrono::seconds(60));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string out = readText(dir.path() / "game.txt");
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("scenario passed"), std::string::npos) << out;
        std::printf("sign-in run %d: %s in %.2f s\n", r, code == 0 ? "passed" : "FAILED", seconds);
    }
}

}  // namespace
