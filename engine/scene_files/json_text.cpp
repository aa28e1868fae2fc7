#include "engine/scene_files/json_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace engine {

namespace {

// Line and column (both from 1) of byte `offset`.
std::string position(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;  // a continuation byte belongs to the character before it
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The first byte at which nesting goes past `maxDepth`, or npos. Strings are skipped, escapes
// included, so brackets inside text do not count.
std::size_t tooDeepAt(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<nlohmann::json> parsePlainJson(std::string_view text, int maxDepth) {
    auto tree = JsonTree::parsePlain(text, maxDepth);
    if (!tree) return std::nullopt;
    return tree->root().toJson();
}

namespace {

// nlohmann's parser, for what the fast reader declines: it accepts all of JSON and words the error.
Result<nlohmann::json> parseSlowly(std::string_view text, int maxDepth) {
    if (auto at = tooDeepAt(text, maxDepth); at != std::string_view::npos)
        return fail(position(text, at) + ": nested deeper than " + std::to_string(maxDepth) + " levels");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte is the 1-based offset of the byte the parser stopped at. Its message repeats the
        // position as nlohmann counts it; keep only the reason.
        std::string why = e.what();
        if (auto colon = why.find(": ", why.find("parse error")); colon != std::string::npos)
            why = why.substr(colon + 2);
        std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        return fail(position(text, at) + ": malformed JSON: " + why);
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double: the message quotes it, which gives its place.
        std::string why = e.what();
        if (auto close = why.find("] "); close != std::string::npos) why = why.substr(close + 2);
        std::size_t at = 0;
        if (auto q = why.find('\''); q != std::string::npos) {
            auto token = why.substr(q + 1, why.find('\'', q + 1) - q - 1);
            if (auto found = text.find(token); !token.empty() && found != std::string_view::npos) at = found;
        }
        return fail(position(text, at) + ": malformed JSON: " + why);
    }
}

}  // namespace

Result<nlohmann::json> parseJsonText(std::string_view text, int maxDepth) {
    if (auto fast = parsePlainJson(text, maxDepth)) return std::move(*fast);
    return parseSlowly(text, maxDepth);
}

Result<std::unique_ptr<JsonTree>> parseJsonTree(std::string_view text, int maxDepth) {
    if (auto fast = JsonTree::parsePlain(text, maxDepth)) return fast;
    auto slow = parseSlowly(text, maxDepth);
    if (!slow) return fail(slow.error());
    return JsonTree::fromJson(*slow);
}

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        // The size is a hint: a file that grows or shrinks meanwhile is read to its end.
        out.resize(std::size_t(std::max<off_t>(st.st_size, 0)) + 1);
        std::size_t got = 0;
        while (true) {
            if (got == out.size()) out.resize(out.size() * 2);
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += std::size_t(n);
        }
        out.resize(got);
    }
    ::close(fd);
    return ok;
}

namespace {

template <typename Parse>
auto readParsed(const std::string& path, const std::string& what, Parse parse) -> decltype(parse("")) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(what + " " + path + ": is a directory");
    std::string text;
    if (!readWholeFile(path, text)) return fail("cannot read " + path);
    auto parsed = parse(text);
    if (!parsed) return fail(what + " " + path + ": " + parsed.error());
    return parsed;
}

}  // namespace

Result<nlohmann::json> readJsonFile(const std::string& path, const std::string& what, int maxDepth) {
    return readParsed(path, what, [&](std::string_view t) { return parseJsonText(t, maxDepth); });
}

Result<std::unique_ptr<JsonTree>> readJsonTree(const std::string& path, const std::string& what,
                                               int maxDepth) {
    return readParsed(path, what, [&](std::string_view t) { return parseJsonTree(t, maxDepth); });
}

}  // namespace engine
