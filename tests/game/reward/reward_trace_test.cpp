// The real app loop (command line, settings file, credential store, HTTP client, trace) running
// a sign-up against a capture server: the trace shows each request with the Authorization value
// and the password as "<redacted>", and neither the token nor the password appears in the trace
// (which also carries every log line) or in any file of the data folder.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "app/app.hpp"
#include "busline/product_hooks.hpp"
#include "tests/game/reward/reward_test_support.hpp"

using testing_support::CaptureServer;
using testing_support::wireBody;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(RewardTrace, RequestsAreTracedRedactedAndSecretsStayOffDisk) {
    const std::string token = "tok-SECRET-9c1e";
    const std::string password = "pw-SECRET-42";
    CaptureServer server;
    server.replyTo("/register", {200, R"({"status":"success","token":")" + token + R"("})"});
    server.replyTo("/userInfo", {200, R"({"data":{"score":3,"username":"bob"}})"});

    fs::path dir = fs::temp_directory_path() / ("busline-reward-trace-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    auto settings = slurp(std::string(GAME_CONTENT) + "/settings.toml");
    settings = std::regex_replace(settings, std::regex("base_url = \"[^\"]*\""),
                                  "base_url = \"" + server.baseUrl() + "\"");
    std::ofstream(dir / "settings.toml") << settings;

    nlohmann::json registerBody = nlohmann::json::parse(wireBody("bob", "<redacted>"));
    nlohmann::json steps = nlohmann::json::array({
        {{"do", "start"}, {"scene", "Information"}},
        {{"do", "type"}, {"field", "InformationController.usernameText"}, {"text", "bob"}},
        {{"do", "type"}, {"field", "InformationController.passwordText"}, {"text", password}},
        {{"do", "mark"}},
        {{"do", "click"}, {"op", "InformationController.Signup"}},
        {{"do", "wait_until"},
         {"field", "InformationController.statusText"},
         {"text", "bob\nYou are already login!"},
         {"timeout", 20}},
        {{"do", "expect"},
         {"event", "http"},
         {"method", "POST"},
         {"path", "/register"},
         {"headers", {{"Content-Type", "application/json"}}},
         {"body", registerBody},
         {"count", 1}},
        {{"do", "expect"},
         {"event", "http"},
         {"path", "/userInfo"},
         {"headers", {{"Content-Type", "application/json"}, {"Authorization", "<redacted>"}}},
         {"body", nlohmann::json::parse(wireBody("", "<redacted>"))},
         {"count", 1}},
        {{"do", "click"}, {"op", "InformationController.Logout"}},
    });
    // The app's credential store has one fixed schema, shared with every scenario that CTest may
    // run at the same moment; this run keeps off the session bus and holds the token in memory.
    // (A process that already talks to the bus keeps its connection: then start signed out.)
    std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/busline-reward-trace", 1);
    engine::CredentialStore probe(testing_support::testCredentialOptions());
    if (probe.backend() == engine::CredentialStore::Backend::SecretService)
        steps.insert(steps.begin(),
                     nlohmann::json::object({{"do", "set_credential"}, {"name", "myToken"}, {"value", ""}}));
    std::ofstream(dir / "scenario.json") << nlohmann::json{{"steps", steps}}.dump(1);

    std::vector<std::string> args = {"busline",    "--headless",
                                     "--content",  GAME_CONTENT,
                                     "--settings", (dir / "settings.toml").string(),
                                     "--data-dir", (dir / "data").string(),
                                     "--script",   (dir / "scenario.json").string(),
                                     "--trace",    (dir / "trace.jsonl").string(),
                                     "--scene",    "Information"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    EXPECT_EQ(app::run(int(argv.size()), argv.data(), tools::productHooks()), 0);
    if (bus.empty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    auto trace = slurp(dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"<redacted>\""), std::string::npos);
    EXPECT_NE(trace.find("\"/userInfo\""), std::string::npos);
    EXPECT_EQ(trace.find(token), std::string::npos);
    EXPECT_EQ(trace.find(password), std::string::npos);
    // The server saw the real values: the redaction is the trace's, not the wire's.
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/register");
    EXPECT_EQ(seen[0].body, wireBody("bob", password));
    EXPECT_EQ(seen[1].target, "/userInfo");
    EXPECT_EQ(seen[1].headerOr("Authorization"), "JWT " + token);

    for (auto& f : fs::recursive_directory_iterator(dir / "data")) {
        if (!f.is_regular_file()) continue;
        auto bytes = slurp(f.path());
        EXPECT_EQ(bytes.find(token), std::string::npos) << f.path();
        EXPECT_EQ(bytes.find(password), std::string::npos) << f.path();
    }
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
