#pragma once
// Runs independent pieces of one job on the calling thread and up to seven helpers.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <thread>
#include <vector>

namespace engine {

/// Calls fn(i) once for every i in [0, count), in no set order, and returns when all are done.
/// A helper thread is started for each `perHelper` pieces, at most one fewer than the machine's
/// cores and at most seven; fn must be safe to call from several threads at once.
template <class Fn>
void parallelFor(std::size_t count, std::size_t perHelper, const Fn& fn) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) fn(i);
    };
    const std::size_t helpers =
        std::min<std::size_t>({count / std::max<std::size_t>(perHelper, 1),
                               std::max(1u, std::thread::hardware_concurrency()) - 1, 7});
    std::vector<std::future<void>> running;
    for (std::size_t i = 0; i < helpers; ++i) running.push_back(std::async(std::launch::async, work));
    work();
    for (auto& f : running) f.get();
}

}  // namespace engine
