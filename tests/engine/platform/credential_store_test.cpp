// Runs against the real Secret Service: `./dev test` starts a private session bus with an
// unlocked gnome-keyring-daemon.
#include "engine/platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "engine/platform/pref_store.hpp"
#include "tests/engine/platform/platform_test_support.hpp"

extern char** environ;

using engine::CredentialStore;
using engine::PrefStore;
using engine::TokenTakeOver;
using platform_test::LogRecorder;
using platform_test::readFile;
using platform_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Item names unique to this process, so parallel test processes never share an item.
std::string uniqueName(std::string_view what) {
    return "test-" + std::to_string(getpid()) + "-" + std::string(what);
}

CredentialStore::Options memoryOnly() {
    CredentialStore::Options o;
    o.forceMemory = true;
    return o;
}

void requireSecretService(CredentialStore& store) {
    ASSERT_EQ(store.backend(), CredentialStore::Backend::SecretService)
        << "no Secret Service: run the tests through ./dev test (private D-Bus session with gnome-keyring)";
}

}  // namespace

// Set, read back, overwrite and erase, through the keyring and through the memory fallback.
TEST(CredentialStore, SetGetOverwriteErase) {
    for (bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "secret service" : "memory");
        LogRecorder log;
        auto owned =
            keyring ? std::make_unique<CredentialStore>() : std::make_unique<CredentialStore>(memoryOnly());
        CredentialStore& store = *owned;
        if (keyring) requireSecretService(store);
        const std::string name = uniqueName("cycle");
        const std::string first = "eyJhbGciOi.first\xc3\xa9", second = "second-token";

        EXPECT_EQ(store.get(name), std::nullopt);
        EXPECT_EQ(store.set(name, first), keyring);
        EXPECT_EQ(store.get(name), first);
        store.set(name, second);
        EXPECT_EQ(store.get(name), second);
        store.set(name, "");  // signing out stores the empty text
        EXPECT_EQ(store.get(name), std::string());
        store.erase(name);
        EXPECT_EQ(store.get(name), std::nullopt);
        store.erase(name);  // erasing nothing is fine

        EXPECT_FALSE(store.set(name, std::string("a\0b", 3)));
        EXPECT_EQ(store.get(name), std::nullopt);

        // The memory path says once that sign-in will not be remembered; secrets never appear.
        std::size_t notices = 0;
        for (auto& line : log.lines) {
            EXPECT_EQ(line.rfind("[engine] credentials: ", 0), 0u) << line;
            EXPECT_EQ(line.find(first), std::string::npos);
            EXPECT_EQ(line.find(second), std::string::npos);
            if (line.find("sign-in will not be remembered") != std::string::npos) ++notices;
        }
        EXPECT_EQ(notices, keyring ? 0u : 1u);
    }
}

// A secret stored by one run is found by the next; a memory-only secret is not.
TEST(CredentialStore, KeyringSecretsOutliveTheStore) {
    const std::string name = uniqueName("persist");
    {
        CredentialStore store;
        requireSecretService(store);
        ASSERT_TRUE(store.set(name, "kept-token"));
    }
    {
        CredentialStore next;
        EXPECT_EQ(next.get(name), "kept-token");
        next.erase(name);
    }
    {
        CredentialStore memory(memoryOnly());
        memory.set(name, "forgotten");
    }
    CredentialStore after;
    EXPECT_EQ(after.get(name), std::nullopt);
}

// With no session bus at all (a desktop without a keyring), the store still works for the run and
// the log tells once that sign-in will not be remembered.
TEST(CredentialStore, NoSessionBusFallsBackToMemoryWithOneNotice) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        if (v.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
            v.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        env.emplace_back(v);
    }
    // An XDG_RUNTIME_DIR bus socket would be found without the variable; point it elsewhere.
    TempDir runtime;
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    const std::string secret = "probe-secret-4711";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string exe = CREDENTIAL_PROBE_PATH;
    std::string arg = secret;
    char* argv[] = {exe.data(), arg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    EXPECT_NE(out.find("backend memory\n"), std::string::npos) << out;
    EXPECT_NE(out.find("remembered 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("roundtrip 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("erased 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(secret), std::string::npos) << "the secret reached the output";
    std::size_t logLines = 0, pos = 0;
    while ((pos = out.find("LOG ", pos)) != std::string::npos) ++logLines, ++pos;
    EXPECT_EQ(logLines, 1u) << out;
    EXPECT_NE(out.find("LOG [engine] credentials: no Secret Service"), std::string::npos) << out;
    EXPECT_NE(out.find("sign-in will not be remembered"), std::string::npos) << out;
}

// A token left in the plain preference store by an earlier version moves into the credential
// store; the plain value becomes the empty text, and its bytes leave the files on disk.
TEST(CredentialStore, TakeOverMovesAPlainTokenOutOfThePreferenceFile) {
    struct Case {
        const char* name;
        std::optional<std::string> plain;  // under the preference key before the take-over
        std::optional<std::string> held;   // in the credential store before
        TokenTakeOver outcome;
        std::optional<std::string> heldAfter;
    };
    const std::vector<Case> cases = {
        {"plain token only", "plain-token-91ab", std::nullopt, TokenTakeOver::Moved, "plain-token-91ab"},
        {"signed out since", "plain-token-91ab", "", TokenTakeOver::Moved, "plain-token-91ab"},
        {"newer token held", "plain-token-91ab", "held-token", TokenTakeOver::DroppedStale, "held-token"},
        {"empty plain value", "", "held-token", TokenTakeOver::NothingToMove, "held-token"},
        {"nothing anywhere", std::nullopt, std::nullopt, TokenTakeOver::NothingToMove, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string key = uniqueName("myToken");
        CredentialStore credentials;
        requireSecretService(credentials);
        credentials.erase(key);
        if (c.held) credentials.set(key, *c.held);
        if (c.plain) PrefStore::open(dir.path())->setString(key, *c.plain);
        auto files = [&] {
            return readFile(dir.path() / "prefs.sqlite") + readFile(dir.path() / "prefs.sqlite-wal");
        };
        if (c.plain && !c.plain->empty()) {
            ASSERT_NE(files().find(*c.plain), std::string::npos);
        }

        LogRecorder log;
        {
            auto prefs = PrefStore::open(dir.path());
            EXPECT_EQ(engine::takeOverPlainToken(*prefs, credentials, key), c.outcome);
            EXPECT_EQ(credentials.get(key), c.heldAfter);
            if (c.plain) {
                EXPECT_EQ(prefs->getString(key, "absent"), "");
            }
            // Held open: the WAL is what the running game leaves on disk.
            if (c.plain && !c.plain->empty()) {
                EXPECT_EQ(files().find(*c.plain), std::string::npos) << "plain token still on disk";
            }
        }
        EXPECT_EQ(PrefStore::open(dir.path())->getString(key, "absent"), c.plain ? "" : "absent");
        for (auto& line : log.lines) {
            if (c.plain && !c.plain->empty()) {
                EXPECT_EQ(line.find(*c.plain), std::string::npos) << line;
            }
        }
        credentials.erase(key);
    }
}
