// Helper for the kill test: opens the store in DATA_DIR and, for i = last "k" + 1, + 2, ..., sets
// "v<i>" = i and then "k" = i, a few values a batch as a frame would, printing each i on stdout once
// its batch is committed. It runs until killed.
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
    double clock = 0;
    for (std::int32_t i = store->getInt("k") + 1;; i += 3) {
        for (std::int32_t j = i; j < i + 3; ++j) {
            store->setInt("v" + std::to_string(j), j);
            store->setInt("k", j);
        }
        if (!store->commit(clock += 0.02)) return 4;
        for (std::int32_t j = i; j < i + 3; ++j) std::printf("%d\n", j);
        std::fflush(stdout);
    }
}
