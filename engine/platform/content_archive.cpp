/*
 * Serves content files from a folder or a zip archive, the archive through libzip. Opening an
 * archive checks that something lies under assets/ and then hands the zip handle to an
 * ArchiveContent, which owns it until destroyed. Callers name files without that prefix, and reads
 * and lookups take turns on the one handle under a mutex.
 */
#include "engine/platform/content_archive.hpp"

#include <zip.h>

#include <filesystem>
#include <mutex>

namespace engine {

namespace {

// No file of the content comes near this; a larger size in an entry's header is a damaged or
// hostile archive, refused before anything is sized from it.
constexpr zip_uint64_t kMaxEntryBytes = 256ull << 20;
constexpr const char* kPrefix = "assets/";

std::string zipError(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // Copied before zip_error_fini, because the text belongs to the error object.
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

class ArchiveContent final : public ContentFiles {
  public:
    ArchiveContent(std::string file, zip_t* zip) : file_(std::move(file)), zip_(zip) {}
    // The archive was opened read-only, so there is nothing to write back and the handle is simply
    // dropped.
    ~ArchiveContent() override { zip_discard(zip_); }

    // On any failure out is left empty, so a caller never sees part of a file.
    Status read(std::string_view path, std::string& out) const override {
        out.clear();
        if (!isContentPath(path))
            return fail("content " + file_ + ": refused path \"" + std::string(path) + "\"");
        // "scenes/build.json" becomes "assets/scenes/build.json"; the lookup with flags 0 then
        // needs an exact match, case included.
        const std::string name = kPrefix + std::string(path);
        std::lock_guard lock(mutex_);
        const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
        if (index < 0) return fail("cannot read " + describe(path) + ": not in the archive");
        zip_stat_t st;
        zip_stat_init(&st);
        // st.size means something only if libzip set its bit in valid.
        if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return fail("cannot read " + describe(path) + ": " + zip_strerror(zip_));
        if (st.size > kMaxEntryBytes)
            return fail("cannot read " + describe(path) + ": entry claims " + std::to_string(st.size) +
                        " bytes");
        zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!f) return fail("cannot read " + describe(path) + ": " + zip_strerror(zip_));
        out.resize(std::size_t(st.size));
        zip_uint64_t got = 0;
        std::string why;
        // One zip_fread may give less than asked for, so the loop goes on at got: of 100 bytes, a
        // first read of 60 leaves 40 for the next.
        while (got < st.size) {
            const zip_int64_t n = zip_fread(f, out.data() + got, st.size - got);
            if (n < 0) {
                why = zip_file_strerror(f);
                break;
            }
            if (n == 0) {
                why = "shorter than its header says";
                break;
            }
            got += zip_uint64_t(n);
        }
        // The checksum is checked once the last byte is read: ask for one more to reach the end.
        if (why.empty()) {
            char extra;
            const zip_int64_t n = zip_fread(f, &extra, 1);
            if (n < 0) why = zip_file_strerror(f);
            if (n > 0) why = "longer than its header says";
        }
        zip_fclose(f);
        if (!why.empty()) {
            out.clear();
            return fail("cannot read " + describe(path) + ": " + why);
        }
        return {};
    }

    // Looks only at the archive's directory; an entry with damaged data exists here and fails in
    // read().
    bool exists(std::string_view path) const override {
        if (!isContentPath(path)) return false;
        const std::string name = kPrefix + std::string(path);
        std::lock_guard lock(mutex_);
        return zip_name_locate(zip_, name.c_str(), 0) >= 0;
    }

    const std::string& origin() const override { return file_; }

  private:
    std::string file_;
    zip_t* zip_;
    mutable std::mutex mutex_;  // libzip's archive is not for two threads at once
};

}  // namespace

Result<std::shared_ptr<const ContentFiles>> openContentArchive(const std::string& file) {
    int code = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) return fail("content archive " + file + ": " + zipError(code));
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    bool assets = false;
    for (zip_int64_t i = 0; i < entries && !assets; ++i) {
        // The name can be null, hence the test. The slash in the prefix keeps a name like
        // "assets2/x" from counting.
        const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
        assets = name && std::string_view(name).rfind(kPrefix, 0) == 0;
    }
    if (!assets) {
        // No ArchiveContent owns the handle yet, so it has to be released here.
        zip_discard(zip);
        return fail("content archive " + file + ": no assets/ folder (the content goes under assets/)");
    }
    return std::shared_ptr<const ContentFiles>(std::make_shared<ArchiveContent>(file, zip));
}

Result<std::shared_ptr<const ContentFiles>> openContent(const std::string& location) {
    std::error_code ec;
    // With an error_code the checks do not throw; a location that cannot be examined counts as
    // neither and reaches the last line.
    if (std::filesystem::is_directory(location, ec)) return contentFolder(location);
    if (std::filesystem::is_regular_file(location, ec)) return openContentArchive(location);
    return fail("content " + location + ": no such folder or archive");
}

}  // namespace engine
