// The game's reward requests against a server that misbehaves in every way we know of (see
// hostile_server.py): hangs, drips, endless and huge bodies, broken UTF-8 and JSON, redirects to
// another host or to a file, resets. All requests run at once through the real HTTP client and the
// game's reply path. Frames keep advancing, memory stays bounded, no handler ever sees one of
// those replies, and every exchange ends by the client's time limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "engine/core/settings.hpp"
#include "engine/core/world.hpp"
#include "engine/platform/http_client.hpp"
#include "game/reward/RewardClient.hpp"
#include "tests/reliability/reliability_support.hpp"

using namespace reliability;

namespace {

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::string runText(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(HostileServer, NoBadReplyReachesTheGameAndFramesKeepComing) {
    const std::string script = std::string(SOURCE_DIR) + "/tests/reliability/hostile_server.py";
    TempDir dir("hostile");
    Child server = Child::spawn({"/usr/bin/python3", script}, dir.path() / "port");
    ASSERT_GT(server.pid, 0);
    std::string port;
    for (int i = 0; i < 500 && port.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = readText(dir.path() / "port");
    }
    ASSERT_NE(port.find('\n'), std::string::npos) << "the test server did not start";
    port = port.substr(0, port.find('\n'));

    std::vector<std::string> modes;
    {
        std::string list = runText("/usr/bin/python3 " + script + " --modes");
        std::stringstream ss(list);
        for (std::string m; ss >> m;) modes.push_back(m);
    }
    ASSERT_GE(modes.size(), 16u);

    engine::World world;
    engine::HttpClient::Options limits;
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 3000;
    engine::HttpClient http(limits);
    world.services.http = &http;
    std::map<std::string, int> handled;
    long rssBefore = residentKiB();
    // One settings object per mode: the base address names the misbehaviour.
    std::vector<std::unique_ptr<engine::Settings>> settings;
    for (auto& m : modes) {
        settings.push_back(std::make_unique<engine::Settings>(
            nlohmann::json{{"reward", {{"base_url", "http://127.0.0.1:" + port + "/" + m}}}}));
        world.services.settings = settings.back().get();
        game::reward::post(world, "/login", game::UserModel{}, "",
                           [&handled, m](const game::ServerResponse&) { ++handled[m]; });
    }
    ASSERT_EQ(http.inFlight(), modes.size());

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    long frames = 0;
    long rssPeak = rssBefore;
    while (http.pending() > 0 && clock::now() - start < std::chrono::seconds(10)) {
        http.waitUntil(start + std::chrono::microseconds(16'667 * (frames + 1)));
        http.poll();
        world.frame(1.f / 60);
        ++frames;
        rssPeak = std::max(rssPeak, residentKiB());
    }
    double seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::printf(
        "hostile servers: %zu modes, all ended after %.2f s, %ld frames (%.0f a second), RSS +%ld KiB\n",
        modes.size(), seconds, frames, frames / seconds, rssPeak - rssBefore);

    EXPECT_EQ(http.pending(), 0u) << "an exchange outlived the client's time limit";
    for (auto& m : modes) {
        if (m == "fine")
            EXPECT_EQ(handled[m], 1) << "the well-behaved reply must arrive (the harness works)";
        else
            EXPECT_EQ(handled[m], 0) << m << " reached the game's handler";
    }
    // A blocked client would give a handful of frames in these seconds; a working one about 60 a second.
    EXPECT_GT(frames, static_cast<long>(seconds * 20)) << "frames stalled while the server misbehaved";
    EXPECT_LT(rssPeak - rssBefore, 64 * 1024) << "memory grew with the replies";
}

}  // namespace
