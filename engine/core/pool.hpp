#pragma once
// Pooled allocation for objects and components: instances of one size live side by side in
// chunks, so the per-frame walk over components touches few cache lines. Main thread only, like
// everything that creates scene objects; memory is kept for reuse, never returned.
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace engine::detail {

template <std::size_t Size, std::size_t Align>
class SizePool {
  public:
    static SizePool& get() {
        static SizePool* p = new SizePool;  // outlives every static that may free into it
        return *p;
    }
    void* alloc() {
        if (free_.empty()) grow();
        void* p = free_.back();
        free_.pop_back();
        return p;
    }
    void release(void* p) { free_.push_back(p); }

  private:
    static constexpr std::size_t kStride = (Size + Align - 1) / Align * Align;
    static constexpr std::size_t kPerChunk = 256;
    void grow() {
        auto* chunk = static_cast<std::byte*>(::operator new(kStride* kPerChunk, std::align_val_t(Align)));
        chunks_.push_back(chunk);
        // Hand out in address order.
        for (std::size_t i = kPerChunk; i-- > 0;) free_.push_back(chunk + i * kStride);
    }
    std::vector<void*> free_;
    std::vector<std::byte*> chunks_;
};

// One object, or a short list of them (an object's components): up to four side by side come
// from the pool of their size, anything longer from the heap.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) {
        switch (n) {
            case 1:
                return static_cast<T*>(SizePool<sizeof(T), alignof(T)>::get().alloc());
            case 2:
                return static_cast<T*>(SizePool<2 * sizeof(T), alignof(T)>::get().alloc());
            case 3:
                return static_cast<T*>(SizePool<3 * sizeof(T), alignof(T)>::get().alloc());
            case 4:
                return static_cast<T*>(SizePool<4 * sizeof(T), alignof(T)>::get().alloc());
            default:
                return std::allocator<T>().allocate(n);
        }
    }
    void deallocate(T* p, std::size_t n) {
        switch (n) {
            case 1:
                return SizePool<sizeof(T), alignof(T)>::get().release(p);
            case 2:
                return SizePool<2 * sizeof(T), alignof(T)>::get().release(p);
            case 3:
                return SizePool<3 * sizeof(T), alignof(T)>::get().release(p);
            case 4:
                return SizePool<4 * sizeof(T), alignof(T)>::get().release(p);
            default:
                return std::allocator<T>().deallocate(p, n);
        }
    }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const {
        return true;
    }
};

template <class T, class... A>
std::shared_ptr<T> makePooled(A&&... a) {
    return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<A>(a)...);
}

}  // namespace engine::detail
