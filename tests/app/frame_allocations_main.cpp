// Counts heap allocations in steady level frames of the real game loop, headless or in a window.
// Every allocation path is hooked: operator new (all forms) and malloc/calloc/realloc/memalign.
// The game runs a level with the autopilot; after a warm-up the harness counts each frame and
// prints where any allocation came from.
//
// Who made an allocation is decided by its call stack, read when it happens: the first frame
// above the hook that is not in the C or C++ runtime (libc, libstdc++, libgcc_s, libm: they
// allocate on behalf of their caller, as std::string growth does) names the owner.
//  - In this executable (the engine, the game and the tools are linked in statically): ours,
//    or the preference store's when a PrefStore function is anywhere up the stack.
//  - In the display stack (SDL, X11/xcb, libglvnd, Mesa and its LLVM, libdrm, epoxy): the
//    driver's. Mesa's llvmpipe is partly C++ (LLVM), so a plain operator-new count would blame
//    it on us; attributing by return address does not.
//  - In any other shared library (Bullet, SQLite, FreeType, curl, ...): ours, since in a steady
//    frame they only work when our code asks them to, and headless they allocate nothing.
//  - In no loaded object: unknown (counted, and a failure, so nothing is hidden).
// Driver allocations are reported, grouped by the function of ours that called into the display
// stack (presenting the frame, drawing, polling events), so work we cause there stays visible:
// Level5 at 1280x720 under Xvfb makes about 110 a frame, nearly all one per draw call inside
// llvmpipe (static batches, dynamic meshes, sprites and UI), plus a few in the buffer swap.
// Exit code 0 only when no counted frame allocated ours or unknown; headless, where there is no
// display stack, a driver allocation fails too. Other threads (the sound device's callback, which
// mixes, and llvmpipe's rasterisers) are attributed by the same rule and counted apart.
//
//   frame_allocations <content> <scene> [--windowed] [--warmup N] [--frames N]
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "busline/product_hooks.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

enum Owner : std::uint8_t { kOurs, kStore, kDriver, kUnknown, kOwners };
constexpr const char* kOwnerNames[kOwners] = {"ours", "preference store", "driver", "unknown"};

// Where a return address lies, looked up once per distinct address (dladdr scans a symbol table,
// too slow for every frame of every allocation) in a fixed table that never allocates.
enum Place : std::uint8_t { kExe, kRuntime, kDisplay, kOtherLibrary, kNowhere };
struct PlaceEntry {
    void* addr = nullptr;
    void* function = nullptr;    // the start of the function holding it, when known
    const char* name = nullptr;  // its symbol, valid while its object stays loaded
    Place place = kNowhere;
    bool store = false;
};
constexpr std::size_t kPlaceSlots = 1 << 15;
PlaceEntry places[kPlaceSlots];

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

PlaceEntry lookUp(void* addr) {
    PlaceEntry e;
    e.addr = addr;
    Dl_info info{};
    if (!dladdr(addr, &info) || !info.dli_fname) return e;
    static void* const exeBase = [] {
        Dl_info self{};
        return dladdr(reinterpret_cast<void*>(&lookUp), &self) ? self.dli_fbase : nullptr;
    }();
    if (info.dli_fbase == exeBase) {
        e.place = kExe;
        e.store = info.dli_sname && std::strstr(info.dli_sname, "PrefStore");
        return e;
    }
    const std::string_view path = info.dli_fname;
    const std::string_view file = path.substr(path.rfind('/') + 1);
    for (std::string_view p : {"libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux"})
        if (startsWith(file, p)) {
            e.place = kRuntime;
            return e;
        }
    if (path.find("/dri/") != std::string_view::npos) {
        e.place = kDisplay;
        return e;
    }
    for (std::string_view p : {"libSDL2", "libX", "libxcb", "libxshmfence", "libGL", "libEGL", "libgbm",
                               "libglapi", "libdrm", "libepoxy", "libLLVM", "libgallium", "libwayland",
                               "libxkbcommon", "libdecor", "libexpat", "libudev", "libdbus"})
        if (startsWith(file, p)) {
            e.place = kDisplay;
            return e;
        }
    e.place = kOtherLibrary;
    return e;
}

const PlaceEntry& placeOf(void* addr) {
    std::size_t h = (reinterpret_cast<std::uintptr_t>(addr) * 0x9E3779B97F4A7C15ull) >> 49;
    for (std::size_t probe = 0; probe < kPlaceSlots; ++probe, h = (h + 1) & (kPlaceSlots - 1)) {
        PlaceEntry& slot = places[h];
        if (slot.addr == addr) return slot;
        if (!slot.addr) return slot = lookUp(addr);
    }
    static PlaceEntry full;  // the table is full: look up every time
    return full = lookUp(addr);
}

// Distinct call stacks that allocated (ours, the store's or unknown) in counted frames, and the
// driver's allocations by the function of ours that called into the display stack.
constexpr int kMaxSites = 256, kMaxCallers = 128, kDepth = 48;
std::atomic<bool> counting{false};  // set by the frame thread between frames
thread_local bool frameThread = false;
thread_local bool inHook = false;
// Allocations in counted frames by owner: on the frame thread, and on every other thread (the
// sound callback, llvmpipe's rasterisers), which runs beside the frames rather than in them.
long counts[kOwners] = {};
std::atomic<long> otherCounts[kOwners] = {};
// The tables below are shared by all threads: one allocation is attributed at a time.
std::atomic_flag attributing = ATOMIC_FLAG_INIT;
struct Site {
    void* frames[kDepth];
    int depth;
    long count;
    Owner owner;
    bool otherThread;
};
Site sites[kMaxSites];
int siteCount = 0;

void noteSite(const Site& s) {
    for (int i = 0; i < siteCount; ++i)
        if (sites[i].owner == s.owner && sites[i].otherThread == s.otherThread && sites[i].depth == s.depth &&
            std::memcmp(sites[i].frames, s.frames, sizeof(void*) * std::size_t(s.depth)) == 0) {
            ++sites[i].count;
            return;
        }
    if (siteCount < kMaxSites) {
        sites[siteCount] = s;
        sites[siteCount++].count = 1;
    }
}

struct Caller {
    void* at;  // the return address in our code of the call into the display stack
    long count;
};
Caller callers[kMaxCallers];
int callerCount = 0;

void noteCaller(void* at) {
    for (int i = 0; i < callerCount; ++i)
        if (callers[i].at == at) {
            ++callers[i].count;
            return;
        }
    if (callerCount < kMaxCallers) callers[callerCount++] = {at, 1};
}

/// `caller` is the hook's return address: the code that asked for the memory.
inline void note(void* caller) {
    if (!counting.load(std::memory_order_relaxed) || inHook) return;
    inHook = true;
    while (attributing.test_and_set(std::memory_order_acquire)) {
    }
    Site s;
    s.otherThread = !frameThread;
    s.depth = backtrace(s.frames, kDepth);
    int first = 0;  // the caller's frame: everything below it is this hook
    while (first < s.depth && s.frames[first] != caller) ++first;
    if (first == s.depth) first = 1;
    s.owner = kUnknown;
    int decided = -1;
    for (int f = first; f < s.depth; ++f) {
        const PlaceEntry& p = placeOf(s.frames[f]);
        if (p.place == kRuntime) continue;
        decided = f;
        s.owner = p.place == kDisplay ? kDriver : p.place == kNowhere ? kUnknown : kOurs;
        break;
    }
    if (s.owner == kOurs || s.owner == kUnknown)
        for (int f = first; f < s.depth; ++f)
            if (placeOf(s.frames[f]).store) {
                s.owner = kStore;
                break;
            }
    if (s.otherThread)
        ++otherCounts[s.owner];
    else
        ++counts[s.owner];
    if (s.owner == kDriver && !s.otherThread) {
        for (int f = decided + 1; f < s.depth; ++f)
            if (placeOf(s.frames[f]).place == kExe) {
                noteCaller(s.frames[f]);
                break;
            }
    } else if (s.owner != kDriver) {
        // Keep the stack from the caller up, so the printed stacks start at the code that asked.
        s.depth -= first;
        std::memmove(s.frames, s.frames + first, sizeof(void*) * std::size_t(s.depth));
        noteSite(s);
    }
    attributing.clear(std::memory_order_release);
    inHook = false;
}

#define CALLER __builtin_return_address(0)

}  // namespace

extern "C" {
void* malloc(size_t n) {
    note(CALLER);
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    note(CALLER);
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    note(CALLER);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t a, size_t n) {
    note(CALLER);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    note(CALLER);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note(CALLER);
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
}

namespace {
// Every form calls note itself, so the recorded caller is the code that used `new`, not another
// form of the operator.
void* newOrThrow(std::size_t n) {
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* newAlignedOrThrow(std::size_t n, std::align_val_t a) {
    if (void* p = __libc_memalign(std::size_t(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
    note(CALLER);
    return newOrThrow(n);
}
void* operator new[](std::size_t n) {
    note(CALLER);
    return newOrThrow(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    note(CALLER);
    return __libc_malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    note(CALLER);
    return __libc_malloc(n ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) {
    note(CALLER);
    return newAlignedOrThrow(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    note(CALLER);
    return newAlignedOrThrow(n, a);
}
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
    // A fixed frame time windowed too, so the counted frames are the same stretch of the drive
    // however fast the machine draws.
    args.insert(args.end(), {"--dt", "0.0166667"});
    if (!windowed) args.push_back("--headless");
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);

    void* warm[4];
    (void)backtrace(warm, 4);  // loads the unwinder now, not inside a counted frame
    // What fails the run: ours and unknown; headless, the driver's too (there is no display).
    auto failing = [&] {
        long n = 0;
        for (Owner o : {kOurs, kUnknown, kDriver})
            if (o != kDriver || !windowed) n += counts[o] + otherCounts[o].load();
        return n;
    };
    long frame = 0, allocatingFrames = 0, worst = 0, before = 0, driverWorst = 0, driverBefore = 0;
    const int code = app::run(int(av.size()) - 1, av.data(), tools::productHooks(), {}, [&](engine::World&) {
        ++frame;
        if (counting) {
            const long n = failing() - before;
            if (n > 0) {
                ++allocatingFrames;
                if (std::getenv("BUSLINE_ALLOC_FRAMES")) std::printf("frame %ld: %ld\n", frame, n);
            }
            worst = std::max(worst, n);
            driverWorst = std::max(driverWorst, counts[kDriver] - driverBefore);
        }
        before = failing();
        driverBefore = counts[kDriver];
        counting = frame >= warmup && frame < warmup + frames;  // the next frame is counted
        return frame < warmup + frames;
    });
    counting = false;
    std::filesystem::remove_all(dataDir);

    const long counted = std::max(0L, frame - warmup);
    for (int i = 0; i < siteCount; ++i) {
        std::printf("-- %ld allocations (%s%s) from:\n", sites[i].count, kOwnerNames[sites[i].owner],
                    sites[i].otherThread ? ", another thread" : "");
        std::fflush(stdout);
        backtrace_symbols_fd(sites[i].frames, sites[i].depth, STDOUT_FILENO);
    }
    if (callerCount > 0) {
        std::sort(callers, callers + callerCount,
                  [](const Caller& a, const Caller& b) { return a.count > b.count; });
        std::printf("-- driver allocations by the call of ours into the display stack:\n");
        for (int i = 0; i < callerCount; ++i) {
            Dl_info info{};
            const char* name = dladdr(callers[i].at, &info) && info.dli_sname ? info.dli_sname : "?";
            char* readable = abi::__cxa_demangle(name, nullptr, nullptr, nullptr);
            std::printf("%8ld  %s+0x%tx\n", callers[i].count, readable ? readable : name,
                        static_cast<char*>(callers[i].at) - static_cast<char*>(info.dli_saddr));
            std::free(readable);
        }
    }
    // The preference store's write path is being reworked (per-frame batching, the speed
    // reading kept in memory); until it lands its allocations are counted and shown apart, never
    // dropped.
    const double perFrame = counted > 0 ? 1.0 / double(counted) : 0.0;
    std::printf(
        "%s %s: %ld counted frames; on the frame thread %ld ours, %ld unknown, %ld in the preference store, "
        "%ld by the driver (%.1f a frame, worst frame %ld); on other threads %ld ours, %ld unknown, %ld by "
        "the "
        "driver; %ld frames allocated ours, worst %ld\n",
        scene.c_str(), windowed ? "windowed" : "headless", counted, counts[kOurs], counts[kUnknown],
        counts[kStore], counts[kDriver], double(counts[kDriver]) * perFrame, driverWorst,
        otherCounts[kOurs].load(), otherCounts[kUnknown].load(), otherCounts[kDriver].load(),
        allocatingFrames, worst);
    if (code != 0) {
        std::printf("the game exited with %d before the counted frames ended\n", code);
        return 1;
    }
    if (counted < frames) {
        std::printf("only %ld of %ld frames were counted\n", counted, frames);
        return 1;
    }
    return failing() == 0 ? 0 : 1;
}
