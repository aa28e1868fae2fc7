// Helper for the kill test: opens the store in DATA_DIR and, for i = last "k" + 1, + 2, ..., sets
// "v<i>" = i and then "k" = i, printing i on stdout once both are committed. It runs until killed.
// Log lines go to stderr.
#include <cstdio>
#include <string>

#include "engine/core/log.hpp"
#include "engine/platform/pref_store.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
        return 2;
    }
    engine::Log::addSink([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    });
    auto store = engine::PrefStore::open(argv[1]);
    if (store->storage() != engine::PrefStore::Storage::File) return 3;
    for (std::int32_t i = store->getInt("k") + 1;; ++i) {
        store->setInt("v" + std::to_string(i), i);
        store->setInt("k", i);
        if (store->unsavedCount() != 0) return 4;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}
