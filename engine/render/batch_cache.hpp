#pragma once
// A city's merged static batches kept on disk between runs, so loading a level the player has
// loaded before reads its batches back instead of building every building's mesh and merging
// them again. A file is read back only when it was written by this very program (the
// executable's build id) for the same static renderers (the caller's key), and its bytes hash
// as written; anything else is a miss and the caller builds the batches.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/render/cache_file.hpp"
#include "engine/render/scene.hpp"

namespace engine::render {

/// A hash of the running executable's build id; 0 when it has none (nothing is then cached).
std::uint64_t programBuildId();

/// Batches read back from a cache file: views into the file's mapping, valid while this lives.
class CachedBatches {
  public:
    CachedBatches() = default;
    CachedBatches(CachedBatches&& o) noexcept { *this = std::move(o); }
    CachedBatches& operator=(CachedBatches&& o) noexcept;
    ~CachedBatches();
    std::span<const StaticBatchView> views() const { return views_; }
    /// The batches copied out of the file.
    std::vector<StaticBatch> copy() const;

  private:
    friend class StaticBatchCache;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<StaticBatchView> views_;
};

/// Batches of scenes in one folder, one file a scene, at most `keep` files (the least recently
/// used go first).
class StaticBatchCache {
  public:
    explicit StaticBatchCache(std::filesystem::path folder = {}, std::size_t keep = 4)
        : folder_(std::move(folder)), keep_(keep) {}
    bool enabled() const { return !folder_.empty() && programBuildId() != 0; }
    /// The file of `scene` (its name made safe for a file name).
    std::filesystem::path fileOf(std::string_view scene) const;
    /// The batches stored for `scene` under `key`; nothing when the file is missing, damaged,
    /// written by another build or for other renderers.
    std::optional<CachedBatches> open(std::string_view scene, std::uint64_t key) const;
    /// The same, copied out of the file.
    std::optional<std::vector<StaticBatch>> read(std::string_view scene, std::uint64_t key) const;
    /// Stores `batches` for `scene` under `key` (written beside and renamed over, so a crash or a
    /// full disk never leaves half a file); a folder that cannot be written is left alone.
    void write(std::string_view scene, std::uint64_t key, const std::vector<StaticBatch>& batches) const;

  private:
    void evict() const;
    std::filesystem::path folder_;
    std::size_t keep_;
};

}  // namespace engine::render
