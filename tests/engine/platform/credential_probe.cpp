// Helper for the credential test: opens a credential store the normal way (the test starts it
// without a session bus), stores and reads back a secret, and prints what happened. The secret
// itself is never printed, so the test can check that it appears nowhere in the output.
#include <cstdio>
#include <string>

#include "engine/core/log.hpp"
#include "engine/platform/credential_store.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SECRET\n", argv[0]);
        return 2;
    }
    engine::Log::addSink(
        [](std::string_view line) { std::printf("LOG %.*s\n", static_cast<int>(line.size()), line.data()); });
    engine::CredentialStore store;
    bool remembered = store.set("myToken", argv[1]);
    auto back = store.get("myToken");
    store.set("myToken", std::string(argv[1]) + "2");
    auto second = store.get("myToken");
    store.erase("myToken");
    std::printf("backend %s\n",
                store.backend() == engine::CredentialStore::Backend::Memory ? "memory" : "secret-service");
    std::printf("remembered %d\n", remembered ? 1 : 0);
    std::printf("roundtrip %d\n",
                back && *back == argv[1] && second && *second == std::string(argv[1]) + "2");
    std::printf("erased %d\n", !store.get("myToken").has_value());
    return 0;
}
