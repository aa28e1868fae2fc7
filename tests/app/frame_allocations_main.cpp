// Counts heap allocations on the frame thread in steady level frames of the real game loop.
// Every allocation path is hooked: operator new (all forms) and malloc/calloc/realloc/memalign
// (SQLite, FreeType, SDL and the C library allocate with malloc). The game runs a level with the
// autopilot; after a warm-up the harness counts each frame and prints where any allocation came
// from. Exit code 0 only when no counted frame allocated (see the preference-store note below).
//
//   frame_allocations <content> <scene> [--windowed] [--warmup N] [--frames N]
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "tools/product/product_hooks.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Distinct call stacks that allocated in counted frames, with how often each did.
constexpr int kMaxSites = 256, kDepth = 32;
bool counting = false;  // only the frame thread reads or writes these
thread_local bool frameThread = false;
thread_local bool inHook = false;
long allocations = 0, storeAllocations = 0;
struct Site {
    void* frames[kDepth];
    int depth;
    long count;
    bool store;
};
Site sites[kMaxSites];
int siteCount = 0;

inline void note() {
    if (!counting || !frameThread || inHook) return;
    inHook = true;
    ++allocations;
    Site s;
    s.depth = backtrace(s.frames, kDepth);
    // The preference store's own code anywhere up the stack (dladdr reads the symbol tables
    // without allocating).
    s.store = false;
    for (int f = 1; f < s.depth && !s.store; ++f) {
        Dl_info info;
        if (dladdr(s.frames[f], &info) && info.dli_sname && std::strstr(info.dli_sname, "PrefStore"))
            s.store = true;
    }
    if (s.store) ++storeAllocations;
    bool found = false;
    for (int i = 0; i < siteCount && !found; ++i)
        if (sites[i].depth == s.depth &&
            std::memcmp(sites[i].frames, s.frames, sizeof(void*) * std::size_t(s.depth)) == 0) {
            ++sites[i].count;
            found = true;
        }
    if (!found && siteCount < kMaxSites) {
        s.count = 1;
        sites[siteCount++] = s;
    }
    inHook = false;
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    note();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    note();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t a, size_t n) {
    note();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    note();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
}

void* operator new(std::size_t n) {
    note();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    note();
    return __libc_malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
    note();
    if (void* p = __libc_memalign(std::size_t(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }

int main(int argc, char** argv) {
    frameThread = true;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CONTENT SCENE [--windowed] [--warmup N] [--frames N]\n", argv[0]);
        return 2;
    }
    const std::string content = argv[1], scene = argv[2];
    bool windowed = false;
    // Defaults: the drive from the depot to the first stop of Level5 (frames 61 to 660), after
    // the start dialog and before the first passengers board (which creates and frees objects).
    long warmup = 60, frames = 600;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--windowed")
            windowed = true;
        else if (a == "--warmup" && i + 1 < argc)
            warmup = std::atol(argv[++i]);
        else if (a == "--frames" && i + 1 < argc)
            frames = std::atol(argv[++i]);
    }
    char tmpl[] = "/tmp/busline-alloc-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    const std::string dataDir = tmpl;

    std::vector<std::string> args = {"busline", "--content",  content,      "--scene",
                                     scene,     "--autoplay", "--data-dir", dataDir};
    if (!windowed) args.insert(args.end(), {"--headless", "--dt", "0.0166667"});
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);

    void* warm[4];
    (void)backtrace(warm, 4);  // loads the unwinder now, not inside a counted frame
    long frame = 0, allocatingFrames = 0, worst = 0, before = 0;  // outside the store
    const int code = app::run(int(av.size()) - 1, av.data(), tools::productHooks(), {}, [&](engine::World&) {
        ++frame;
        if (counting) {
            const long n = allocations - storeAllocations - before;
            if (n > 0) {
                ++allocatingFrames;
                if (std::getenv("BUSLINE_ALLOC_FRAMES")) std::printf("frame %ld: %ld\n", frame, n);
            }
            if (n > worst) worst = n;
        }
        before = allocations - storeAllocations;
        counting = frame >= warmup && frame < warmup + frames;  // the next frame is counted
        return frame < warmup + frames;
    });
    counting = false;
    std::filesystem::remove_all(dataDir);

    const long counted = std::max(0L, frame - warmup);
    std::printf(
        "%s %s: %ld allocations in %ld counted frames; outside the preference store %ld frames allocated, "
        "worst %ld\n",
        scene.c_str(), windowed ? "windowed" : "headless", allocations, counted, allocatingFrames, worst);
    // The preference store's write path is being reworked (per-frame batching, the speed
    // reading kept in memory); until it lands its allocations are counted and shown apart, never
    // dropped. Every other allocation fails the run.
    const long store = storeAllocations, other = allocations - storeAllocations;
    for (int i = 0; i < siteCount; ++i) {
        std::printf("-- %ld allocations%s from:\n", sites[i].count,
                    sites[i].store ? " (preference store)" : "");
        std::fflush(stdout);
        backtrace_symbols_fd(sites[i].frames + 1, sites[i].depth - 1, STDOUT_FILENO);
    }
    std::printf("%ld allocations inside the preference store, %ld elsewhere\n", store, other);
    if (code != 0) {
        std::printf("the game exited with %d before the counted frames ended\n", code);
        return 1;
    }
    if (counted < frames) {
        std::printf("only %ld of %ld frames were counted\n", counted, frames);
        return 1;
    }
    return other == 0 ? 0 : 1;
}
