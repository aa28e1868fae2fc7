#include "engine/scene_files/json_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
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

// A parser for the JSON content files are made of, several times faster than nlohmann's (which
// keeps every token's text for its messages): plain ASCII, the usual escapes, numbers as nlohmann
// reads them (integers as signed when negative, unsigned otherwise; the rest as doubles, rounded
// the same). Anything else, and anything malformed or nested too deep, it declines: nlohmann's
// parser then reads the text and words the error, so what is accepted and every message stay
// nlohmann's.
class ContentParser {
  public:
    ContentParser(std::string_view text, int maxDepth)
        : p_(text.data()), end_(text.data() + text.size()), max_(maxDepth) {}

    std::optional<nlohmann::json> parse() {
        nlohmann::json out;
        if (!value(out, 0)) return std::nullopt;
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return out;
    }

  private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool literal(std::string_view word) {
        if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }
    bool string(std::string& out) {
        ++p_;  // the opening quote
        const char* start = p_;
        while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
               static_cast<unsigned char>(*p_) < 0x80)
            ++p_;
        out.assign(start, p_);
        while (p_ != end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;
            if (c == '\\') {
                if (++p_ == end_) return false;
                switch (*p_) {
                    case '"':
                        out += '"';
                        break;
                    case '\\':
                        out += '\\';
                        break;
                    case '/':
                        out += '/';
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    default:
                        return false;  // \u and anything else
                }
                ++p_;
                continue;
            }
            out += char(c);
            ++p_;
        }
        return false;
    }
    bool number(nlohmann::json& out) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        bool isFloat = false;
        if (p_ != end_ && *p_ == '.') {
            isFloat = true;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == digits) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            isFloat = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
            if (p_ == digits) return false;
        }
        if (isFloat) {
            double d = 0;
            auto [at, ec] = std::from_chars(start, p_, d);
            if (ec != std::errc() || at != p_ || !std::isfinite(d)) return false;
            out = d;
        } else if (*start == '-') {
            std::int64_t i = 0;
            auto [at, ec] = std::from_chars(start, p_, i);
            if (ec != std::errc() || at != p_) return false;
            out = i;
        } else {
            std::uint64_t u = 0;
            auto [at, ec] = std::from_chars(start, p_, u);
            if (ec != std::errc() || at != p_) return false;
            out = u;
        }
        return true;
    }
    bool value(nlohmann::json& out, int depth) {
        skipSpace();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': {
                if (depth + 1 > max_) return false;
                ++p_;
                out = nlohmann::json::object();
                auto& obj = out.get_ref<nlohmann::json::object_t&>();
                skipSpace();
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    return true;
                }
                std::string key;
                while (true) {
                    skipSpace();
                    if (p_ == end_ || *p_ != '"' || !string(key)) return false;
                    skipSpace();
                    if (p_ == end_ || *p_ != ':') return false;
                    ++p_;
                    nlohmann::json v;
                    if (!value(v, depth + 1)) return false;
                    obj.insert_or_assign(key, std::move(v));  // a repeated key: the last wins
                    skipSpace();
                    if (p_ == end_) return false;
                    if (*p_ == ',') {
                        ++p_;
                        continue;
                    }
                    if (*p_ != '}') return false;
                    ++p_;
                    return true;
                }
            }
            case '[': {
                if (depth + 1 > max_) return false;
                ++p_;
                out = nlohmann::json::array();
                auto& arr = out.get_ref<nlohmann::json::array_t&>();
                skipSpace();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    return true;
                }
                while (true) {
                    arr.emplace_back();
                    if (!value(arr.back(), depth + 1)) return false;
                    skipSpace();
                    if (p_ == end_) return false;
                    if (*p_ == ',') {
                        ++p_;
                        continue;
                    }
                    if (*p_ != ']') return false;
                    ++p_;
                    return true;
                }
            }
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                out = true;
                return literal("true");
            case 'f':
                out = false;
                return literal("false");
            case 'n':
                out = nullptr;
                return literal("null");
            default:
                return number(out);
        }
    }

    const char* p_;
    const char* end_;
    int max_;
};

}  // namespace

std::optional<nlohmann::json> parsePlainJson(std::string_view text, int maxDepth) {
    return ContentParser(text, maxDepth).parse();
}

Result<nlohmann::json> parseJsonText(std::string_view text, int maxDepth) {
    if (auto fast = parsePlainJson(text, maxDepth)) return std::move(*fast);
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

Result<nlohmann::json> readJsonFile(const std::string& path, const std::string& what, int maxDepth) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(what + " " + path + ": is a directory");
    std::string text;
    if (!readWholeFile(path, text)) return fail("cannot read " + path);
    auto parsed = parseJsonText(text, maxDepth);
    if (!parsed) return fail(what + " " + path + ": " + parsed.error());
    return parsed;
}

}  // namespace engine
