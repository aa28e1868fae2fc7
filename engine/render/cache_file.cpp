#include "engine/render/cache_file.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

namespace engine::render {

namespace {
// The count must stay between 1 and 63, since a shift by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
}  // namespace

std::uint64_t hashBytes(const void* bytes, std::size_t size, std::uint64_t seed) {
    // Four independent multiply-rotate lanes over 32-byte blocks, then the tail byte by byte.
    constexpr std::uint64_t k1 = 0x9e3779b185ebca87ull, k2 = 0xc2b2ae3d27d4eb4full;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t v[4] = {seed + k1 + k2, seed + k2, seed, seed - k1};
    std::size_t i = 0;
    // With 70 bytes, two blocks go through the lanes and the last 6 bytes through the tail loop.
    // memcpy lets the input start at any address.
    for (; i + 32 <= size; i += 32)
        for (int l = 0; l < 4; ++l) {
            std::uint64_t w;
            std::memcpy(&w, p + i + 8 * l, 8);
            v[l] = rotl(v[l] + w * k2, 31) * k1;
        }
    std::uint64_t h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18) + size;
    for (; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    return h;
}

bool writeFileWhole(const std::filesystem::path& file,
                    std::initializer_list<std::span<const std::byte>> parts) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // A name of this writer's own: two games sharing the cache folder may write the same file at
    // once, and each rename then puts a whole file in place.
    static std::atomic<unsigned> serial{0};
    std::filesystem::path tmp = file;
    tmp += ".part." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& p : parts)
            out.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace engine::render
