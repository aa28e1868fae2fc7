// The store-level durability check: a writer process is SIGKILLed at random moments, and every
// write it acknowledged (printed after the commit) must be in the file the next time it opens,
// with no damage found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "engine/platform/pref_store.hpp"
#include "tests/engine/platform/platform_test_support.hpp"

extern char** environ;

using engine::PrefStore;
using platform_test::LogRecorder;
using platform_test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Round {
    std::vector<int> acknowledged;
    int exitSignal = 0;
};

// Starts the writer, waits until it has acknowledged `acksBeforeKill` values (0: not at all), then
// a further `delay`, kills it, and returns everything it acknowledged before dying.
Round runWriterAndKill(const fs::path& dataDir, int acksBeforeKill, std::chrono::microseconds delay) {
    Round round;
    int fds[2];
    if (pipe(fds) != 0) return round;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string exe = PREF_WRITER_PATH;
    std::string dir = dataDir.string();
    char* argv[] = {exe.data(), dir.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return round;
    }
    std::string out;
    char buf[65536];
    ssize_t n;
    auto lines = [&] { return static_cast<int>(std::count(out.begin(), out.end(), '\n')); };
    while (lines() < acksBeforeKill && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    round.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);

    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Only whole lines count: a line cut by the kill was not acknowledged.
    std::size_t start = 0, end;
    while ((end = out.find('\n', start)) != std::string::npos) {
        round.acknowledged.push_back(std::stoi(out.substr(start, end - start)));
        start = end + 1;
    }
    return round;
}

}  // namespace

TEST(PrefStoreKill, EveryAcknowledgedWriteSurvivesSigkill) {
    TempDir dir;
    std::random_device rd;
    const unsigned seed = rd();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // One round in six is killed at a random moment of its start (opening, creating the file);
    // the others after a random number of acknowledged writes plus a random fraction of a write.
    std::uniform_int_distribution<int> startDelayUs(0, 8'000), acks(1, 400), extraUs(0, 300), pick(0, 5);

    constexpr int kRounds = 36;
    int lastAck = 0;
    int roundsWithWrites = 0, roundsMeantToWrite = 0;
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        bool duringStart = pick(rng) == 0;
        int target = duringStart ? 0 : acks(rng);
        auto delay = std::chrono::microseconds(duringStart ? startDelayUs(rng) : extraUs(rng));
        roundsMeantToWrite += duringStart ? 0 : 1;
        Round round = runWriterAndKill(dir.path(), target, delay);
        ASSERT_EQ(round.exitSignal, SIGKILL) << "the writer ended on its own";
        for (std::size_t i = 0; i < round.acknowledged.size(); ++i)
            ASSERT_EQ(round.acknowledged[i], lastAck + 1 + static_cast<int>(i));
        if (!round.acknowledged.empty()) {
            lastAck = round.acknowledged.back();
            ++roundsWithWrites;
        }

        LogRecorder log;
        auto store = PrefStore::open(dir.path());
        ASSERT_EQ(store->storage(), PrefStore::Storage::File);
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        // The batch after the last acknowledgement may have committed before the kill, but only
        // whole: a batch of three is one transaction.
        int k = store->getInt("k");
        EXPECT_TRUE(k == lastAck || k == lastAck + 3) << "k " << k << " after " << lastAck;
        for (int v : round.acknowledged) ASSERT_EQ(store->getInt("v" + std::to_string(v), -1), v);
        lastAck = k;  // the next writer continues from what is stored
    }
    for (auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();

    // Every write acknowledged in any round is still there at the end.
    auto store = PrefStore::open(dir.path());
    int missing = 0;
    for (int v = 1; v <= lastAck; ++v)
        if (store->getInt("v" + std::to_string(v), -1) != v) ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_GE(roundsWithWrites, roundsMeantToWrite);
    RecordProperty("acknowledged_writes", lastAck);
}
