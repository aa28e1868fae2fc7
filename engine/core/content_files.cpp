/*
 * Reads content files from a folder on disk, letting a path reach the file system only after a
 * check of its text. Both read() and exists() run isContentPath() first and then join the path to
 * the folder with describe(). The folder string is their only shared state and is fixed at
 * construction, so concurrent calls do not disturb each other.
 */
#include "engine/core/content_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

bool isContentPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    // The bound includes path.size() so that a trailing slash is caught: "a/" gives the part "a",
    // then an empty part at index 2, and is refused.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

namespace {

class FolderContent final : public ContentFiles {
  public:
    explicit FolderContent(std::string dir) : dir_(std::move(dir)) {
        while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    }

    Status read(std::string_view path, std::string& out) const override {
        out.clear();
        if (!isContentPath(path))
            return fail("content " + dir_ + ": refused path \"" + std::string(path) + "\"");
        const std::string file = describe(path);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("cannot read " + file + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return fail(S_ISDIR(st.st_mode) ? file + " is a directory"
                                            : "cannot read " + file + ": not a file");
        }
        // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
        out.resize(std::size_t(std::max<off_t>(st.st_size, 0)) + 1);
        std::size_t got = 0;
        int err = 0;
        while (true) {
            // A request for 0 bytes would return 0 and look like the end of the file, so the
            // buffer grows first. The spare byte avoids this for an unchanged file: 10 bytes in a
            // buffer of 11 leave room for the read that reports the end.
            if (got == out.size()) out.resize(out.size() * 2);
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // Kept now because close() may overwrite errno.
            if (n < 0) err = errno;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ::close(fd);
        if (err) {
            out.clear();
            return fail("cannot read " + file + ": " + std::strerror(err));
        }
        out.resize(got);
        return {};
    }

    bool exists(std::string_view path) const override {
        if (!isContentPath(path)) return false;
        struct stat st {};
        return ::stat(describe(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    const std::string& origin() const override { return dir_; }

  private:
    std::string dir_;
};

}  // namespace

std::shared_ptr<const ContentFiles> contentFolder(std::string dir) {
    return std::make_shared<FolderContent>(std::move(dir));
}

}  // namespace engine
