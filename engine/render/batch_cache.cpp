/*
 * Saves a scene's static batches as one binary file and later maps that file back into memory.
 * Writing lays out the whole file in a buffer, hashes it, hands it to writeFileWhole and then
 * evicts old files. Opening checks the header, the hash and each record's size before it builds
 * views that point straight into the mapping. The CachedBatches returned owns that mapping, so its
 * views must not outlive it. A file's modification time doubles as its last use, which opening
 * refreshes and eviction sorts by.
 */
#include "engine/render/batch_cache.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace engine::render {
namespace {

constexpr char kMagic[8] = {'B', 'L', 'B', 'A', 'T', 'C', 'H', '1'};

// The file: a header, then each batch (its header, vertices, indices), then the hash of every
// byte before it. All fields are little-endian as this machine writes them; the build id ties a
// file to one executable, so no other layout ever reads it.
struct FileHeader {
    char magic[8];
    std::uint64_t build;
    std::uint64_t key;
    std::uint32_t batches;
    std::uint32_t vertexSize;
};
struct BatchHeader {
    std::uint32_t material;
    std::int32_t maxPart;
    std::uint32_t vertices;
    std::uint32_t indices;
    float bounds[6];
};
// The sizes add up with no padding: 8+8+8+4+4 is 32 and 4*4+6*4 is 40. So no unset bytes reach the
// file or its hash, and records stay multiples of 4.
static_assert(sizeof(FileHeader) == 32 && sizeof(BatchHeader) == 40);

}  // namespace

// Walks the executable's note segments for the GNU build id and hashes it down to 64 bits. The
// work is done once, on the first call, and the static keeps the answer.
std::uint64_t programBuildId() {
    static const std::uint64_t id = [] {
        std::uint64_t h = 0;
        // The first object dl_iterate_phdr reports is the executable itself.
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) -> int {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_NOTE) continue;
                    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                    const char* end = p + ph.p_memsz;
                    // Each note is a header, a name and a description, the last two padded to 4
                    // bytes: a 5-byte name takes (5 + 3) & ~3 = 8. The header is copied out before
                    // use, and a note running past the segment ends the walk.
                    while (p + sizeof(ElfW(Nhdr)) <= end) {
                        ElfW(Nhdr) n;
                        std::memcpy(&n, p, sizeof n);
                        const char* name = p + sizeof n;
                        const char* desc = name + ((n.n_namesz + 3) & ~3u);
                        if (desc + n.n_descsz > end) break;
                        // The name's size of 4 counts its terminating zero. The | 1 below keeps a
                        // real id from hashing to 0, which means there is none.
                        if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 &&
                            std::memcmp(name, "GNU", 4) == 0 && n.n_descsz > 0) {
                            *static_cast<std::uint64_t*>(out) =
                                hashBytes(desc, n.n_descsz, 0x6275696c64ull) | 1;
                            return 1;
                        }
                        p = desc + ((n.n_descsz + 3) & ~3u);
                    }
                }
                // A nonzero return stops the iteration even when nothing was found, so a shared
                // library's id is never taken for the program's.
                return 1;
            },
            &h);
        return h;
    }();
    return id;
}

std::filesystem::path StaticBatchCache::fileOf(std::string_view scene) const {
    std::string name = "batches-";
    // Everything but letters, digits, '-' and '_' becomes '_', so a scene name cannot add folders:
    // "levels/city 1" gives "batches-levels_city_1.bin".
    for (char c : scene)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return folder_ / (name + ".bin");
}

// The move constructor also comes through here, relying on the members' null defaults. The mapping
// keeps its address, so the moved views still point at the right bytes.
CachedBatches& CachedBatches::operator=(CachedBatches&& o) noexcept {
    if (this != &o) {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        views_ = std::move(o.views_);
    }
    return *this;
}

CachedBatches::~CachedBatches() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

std::vector<StaticBatch> CachedBatches::copy() const {
    std::vector<StaticBatch> out(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) {
        const StaticBatchView& v = views_[i];
        out[i].material = v.material;
        out[i].mesh.vertices.assign(v.vertices.begin(), v.vertices.end());
        out[i].mesh.indices.assign(v.indices.begin(), v.indices.end());
        out[i].mesh.maxPart = v.maxPart;
        out[i].bounds = v.bounds;
    }
    return out;
}

std::optional<std::vector<StaticBatch>> StaticBatchCache::read(std::string_view scene,
                                                               std::uint64_t key) const {
    // The mapping is released when this returns, so the batches must be copied out first.
    auto mapped = open(scene, key);
    if (!mapped) return std::nullopt;
    return mapped->copy();
}

// Every early return below is a plain miss, and the destructor of m unmaps whatever was mapped by
// then.
std::optional<CachedBatches> StaticBatchCache::open(std::string_view scene, std::uint64_t key) const {
    if (!enabled()) return std::nullopt;
    const auto file = fileOf(scene);
    CachedBatches m;
    {
        // The descriptor is needed only to make the mapping, which stays valid after the close at
        // the end of this block.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            // Populated at once: every page is read (the hash) and then sent to the GPU.
            void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED)
                m.data_ = static_cast<const unsigned char*>(p), m.size_ = std::size_t(st.st_size);
        }
        ::close(fd);
    }
    FileHeader h;
    // The smallest valid file is 40 bytes: the 32-byte header and the 8-byte hash, with no
    // batches.
    if (!m.data_ || m.size_ < sizeof h + 8) return std::nullopt;
    std::memcpy(&h, m.data_, sizeof h);
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.build != programBuildId() || h.key != key ||
        h.vertexSize != sizeof(Vertex))
        return std::nullopt;
    std::uint64_t stored;
    std::memcpy(&stored, m.data_ + m.size_ - 8, 8);
    if (hashBytes(m.data_, m.size_ - 8) != stored) return std::nullopt;
    std::size_t at = sizeof h;
    const std::size_t end = m.size_ - 8;
    // Checked before the resize so that a bad count cannot ask for huge memory: a 1000-byte file
    // has room for at most (992 - 32) / 40 = 24 batch headers.
    if (h.batches > (end - at) / sizeof(BatchHeader)) return std::nullopt;  // more than the file holds
    m.views_.resize(h.batches);
    for (StaticBatchView& b : m.views_) {
        BatchHeader bh;
        if (end - at < sizeof bh) return std::nullopt;
        std::memcpy(&bh, m.data_ + at, sizeof bh);
        at += sizeof bh;
        const std::size_t vbytes = std::size_t(bh.vertices) * sizeof(Vertex),
                          ibytes = std::size_t(bh.indices) * 4;
        // Since at never passes end, subtracting from end cannot wrap, whereas adding the sizes to
        // at could.
        if (end - at < vbytes || end - at - vbytes < ibytes) return std::nullopt;
        // The mapping is page-aligned and every record a multiple of 4 bytes, as Vertex and the
        // indices need.
        b.vertices = {reinterpret_cast<const Vertex*>(m.data_ + at), bh.vertices};
        at += vbytes;
        b.indices = {reinterpret_cast<const std::uint32_t*>(m.data_ + at), bh.indices};
        at += ibytes;
        b.material = bh.material;
        b.maxPart = bh.maxPart;
        b.bounds.min = {bh.bounds[0], bh.bounds[1], bh.bounds[2]};
        b.bounds.max = {bh.bounds[3], bh.bounds[4], bh.bounds[5]};
    }
    // The records must fill the file exactly; bytes left over mean the counts do not describe it.
    if (at != end) return std::nullopt;
    // Recently used: the last to be evicted.
    std::error_code ec;
    // An error here is ignored: the batches are still good, the file merely keeps its older place
    // in the eviction order.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), ec);
    return m;
}

void StaticBatchCache::write(std::string_view scene, std::uint64_t key,
                             const std::vector<StaticBatch>& batches) const {
    if (!enabled()) return;
    // The size is worked out in full first, because put() copies into the buffer without checking
    // for room. Any field added to the file must be counted here too.
    std::size_t size = sizeof(FileHeader) + 8;
    for (const auto& b : batches)
        size += sizeof(BatchHeader) + b.mesh.vertices.size() * sizeof(Vertex) + b.mesh.indices.size() * 4;
    std::vector<unsigned char> bytes(size);
    FileHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.build = programBuildId();
    h.key = key;
    h.batches = std::uint32_t(batches.size());
    h.vertexSize = sizeof(Vertex);
    std::size_t at = 0;
    auto put = [&](const void* p, std::size_t n) {
        // An empty vector may give a null pointer, which memcpy must not receive even for zero
        // bytes.
        if (n) std::memcpy(bytes.data() + at, p, n);
        at += n;
    };
    put(&h, sizeof h);
    for (const auto& b : batches) {
        const BatchHeader bh{
            b.material,
            b.mesh.maxPart,
            std::uint32_t(b.mesh.vertices.size()),
            std::uint32_t(b.mesh.indices.size()),
            {b.bounds.min.x, b.bounds.min.y, b.bounds.min.z, b.bounds.max.x, b.bounds.max.y, b.bounds.max.z}};
        put(&bh, sizeof bh);
        put(b.mesh.vertices.data(), b.mesh.vertices.size() * sizeof(Vertex));
        put(b.mesh.indices.data(), b.mesh.indices.size() * 4);
    }
    // At this point at stands just before the last 8 bytes, so the hash covers all but itself, the
    // same range open() checks.
    const std::uint64_t hash = hashBytes(bytes.data(), at);
    put(&hash, 8);

    // Eviction follows only a successful write; a failed one added no file.
    if (!writeFileWhole(fileOf(scene), {std::as_bytes(std::span(bytes))})) return;
    evict();
}

void StaticBatchCache::evict() const {
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder_, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        // Other files in the folder are left alone, including an unfinished "batches-x.bin.part",
        // whose extension is ".part".
        if (n.rfind("batches-", 0) != 0 || it->path().extension() != ".bin") continue;
        std::error_code tec;
        const auto t = it->last_write_time(tec);
        if (!tec) files.emplace_back(t, it->path());
    }
    if (files.size() <= keep_) return;
    // Newest first, so everything from index keep_ on is removed: with 6 files and a keep of 4,
    // the two oldest go.
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (std::size_t i = keep_; i < files.size(); ++i) std::filesystem::remove(files[i].second, ec);
}

}  // namespace engine::render
