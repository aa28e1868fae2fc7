#pragma once
// What the render caches on disk (the sprite atlas, a level's static batches) share: the hash that
// checks a file came back whole, and a write that never leaves half a file behind.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace engine::render {

/// A 64-bit hash of `bytes`, continuing from `seed` (fast: several megabytes a millisecond).
std::uint64_t hashBytes(const void* bytes, std::size_t size, std::uint64_t seed = 0);

/// Writes `parts` one after another as `file`, creating its folder: written beside and renamed
/// over, so a crash or a full disk never leaves half a file. False when it could not be written
/// (nothing is left behind then).
bool writeFileWhole(const std::filesystem::path& file,
                    std::initializer_list<std::span<const std::byte>> parts);

}  // namespace engine::render
