// Bullet's heap, recycled. Contact pairs form and break all the time while the bus drives past
// the city's colliders, and each new pair allocates its collision algorithm's arrays. Blocks go
// back to per-size free lists instead of the C heap, so once the physics has warmed up a step
// allocates nothing. Installed before main, ahead of any Bullet object.
#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace engine::physics {
namespace {

constexpr std::size_t kHeader = 16;  // keeps the block 16-byte aligned
constexpr std::uint32_t kMagic = 0xB0115EEDu;
constexpr int kClasses = 13;  // 32 B .. 128 KiB; bigger blocks use the C heap directly
constexpr std::uint32_t kLarge = 0xff;

struct Header {
    std::uint32_t magic;
    std::uint32_t sizeClass;
};
static_assert(sizeof(Header) <= kHeader);

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* freeLists[kClasses] = {};
std::atomic_flag lock = ATOMIC_FLAG_INIT;  // Bullet is stepped on one thread; tests may run several worlds

struct Guard {
    Guard() {
        while (lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Guard() { lock.clear(std::memory_order_release); }
};

std::size_t classSize(int c) { return std::size_t(32) << c; }

void* allocate(std::size_t size) {
    int c = 0;
    while (c < kClasses && classSize(c) < size) ++c;
    void* raw = nullptr;
    if (c < kClasses) {
        {
            Guard g;
            if (FreeBlock* b = freeLists[c]) {
                freeLists[c] = b->next;
                raw = reinterpret_cast<char*>(b) - kHeader;
            }
        }
        if (!raw) raw = std::malloc(kHeader + classSize(c));
    } else {
        raw = std::malloc(kHeader + size);
    }
    if (!raw) return nullptr;
    auto* h = static_cast<Header*>(raw);
    h->magic = kMagic;
    h->sizeClass = c < kClasses ? std::uint32_t(c) : kLarge;
    return static_cast<char*>(raw) + kHeader;
}

void release(void* p) {
    if (!p) return;
    char* raw = static_cast<char*>(p) - kHeader;
    auto* h = reinterpret_cast<Header*>(raw);
    if (h->magic != kMagic) {  // from before this allocator was installed
        std::free(p);
        return;
    }
    if (h->sizeClass == kLarge) {
        h->magic = 0;
        std::free(raw);
        return;
    }
    Guard g;
    auto* b = static_cast<FreeBlock*>(p);
    b->next = freeLists[h->sizeClass];
    freeLists[h->sizeClass] = b;
}

// Blocks made up front for every class (collision algorithms' child arrays grow with a city
// block's boxes; manifolds past Bullet's own pools), so even the first busy street is served from
// the lists: about 1.5 MB.
int prefilledBlocks(int c) { return c < 8 ? 64 : 4; }  // 64 of each up to 4 KiB, 4 of the larger

const bool installed = [] {
    btAlignedAllocSetCustom(allocate, release);
    // All of a class are made before any goes back, or each would take the one just returned.
    void* blocks[128];
    for (int c = 0; c < kClasses; ++c) {
        const int n = prefilledBlocks(c);
        for (int i = 0; i < n; ++i) blocks[i] = allocate(classSize(c));
        for (int i = 0; i < n; ++i) release(blocks[i]);
    }
    return true;
}();

}  // namespace

/// Referenced from the physics world so the linker keeps this file.
bool bulletMemoryInstalled() { return installed; }

}  // namespace engine::physics
