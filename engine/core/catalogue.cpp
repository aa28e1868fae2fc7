/*
 * Looks up translations in gettext .mo data and chooses which language's data to use. parseMo()
 * checks the bytes once and builds a sorted table of offsets into them, which find() searches by
 * bisection. translate() tries the whole text first, then each line by itself, and each attempt
 * falls back to a key with the numbers replaced by placeholders. Languages::use() reads a
 * catalogue on first need and keeps it, while findLanguage() and pickLanguage() map codes and
 * locale names to the language table.
 */
#include "engine/core/catalogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/core/content_files.hpp"

namespace engine {

namespace {

constexpr std::uint32_t kMoMagic = 0x950412de;
constexpr int kMaxPlaceholders = 10;  // {0} to {9}

// Reverses the byte order: 0x950412de becomes 0xde120495, which is how the magic number reads when
// the file was written with the other endianness.
std::uint32_t swapBytes(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `text` with each run of digits replaced by "{k}" into `key`, the runs into `runs`; false when
// it has none, or more than placeholders go.
bool placeholdersOf(std::string_view text, std::string& key,
                    std::array<std::string_view, kMaxPlaceholders>& runs, int& count) {
    // "Wave 12 of 30" gives the key "Wave {0} of {1}" and the runs "12" and "30". The runs are
    // views into `text`, so they last only as long as it does.
    key.clear();
    count = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!isDigit(text[i])) {
            key += text[i++];
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && isDigit(text[j])) ++j;
        // An eleventh run is refused, which also keeps every placeholder index a single digit.
        if (count == kMaxPlaceholders) return false;
        runs[std::size_t(count)] = text.substr(i, j - i);
        key += '{';
        key += char('0' + count++);
        key += '}';
        i = j;
    }
    return count > 0;
}

}  // namespace

Result<Catalogue> Catalogue::parseMo(std::string bytes) {
    Catalogue c;
    c.bytes_ = std::move(bytes);
    const std::string& b = c.bytes_;
    if (b.size() < 28)
        return fail("not a .mo file: " + std::to_string(b.size()) + " bytes, too short for its header");
    // Copying with memcpy allows any offset, as the tables in the file need not be aligned for a
    // 32-bit read.
    auto raw = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const bool swapped = raw(0) == swapBytes(kMoMagic);
    if (!swapped && raw(0) != kMoMagic) return fail("not a .mo file: bad magic number");
    auto word = [&](std::size_t at) { return swapped ? swapBytes(raw(at)) : raw(at); };
    if (word(4) >> 16 > 1) return fail("unknown .mo revision " + std::to_string(word(4) >> 16));
    // The header words are widened to 64 bits so that the bounds sums below cannot wrap; a huge
    // count fails the check instead of passing it, and the reserve stays in proportion to the
    // file's size.
    const std::uint64_t count = word(8), ids = word(12), strs = word(16);
    if (ids + count * 8 > b.size() || strs + count * 8 > b.size())
        return fail(".mo string tables run past the end of the file");
    c.entries_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // A table row holds the length first and the offset second, hence the +4 word is read
        // before the +0 word.
        Entry e{word(ids + i * 8 + 4), word(ids + i * 8), word(strs + i * 8 + 4), word(strs + i * 8)};
        // Each string is followed by a NUL, which the length leaves out.
        if (std::uint64_t(e.id) + e.idLength >= b.size() || std::uint64_t(e.str) + e.strLength >= b.size() ||
            b[e.id + e.idLength] != '\0' || b[e.str + e.strLength] != '\0')
            return fail(".mo string " + std::to_string(i) + " runs past the end of the file");
        // A plural entry holds "singular\0plural" and its forms the same way: the singular and
        // its first form are what a text without a count shows.
        e.idLength = std::uint32_t(std::strlen(b.data() + e.id));
        // strlen stays inside the buffer because the NUL at the end of each string was checked
        // above.
        e.strLength = std::uint32_t(std::strlen(b.data() + e.str));
        // Keeping the empty id would make translateLine() replace every blank line of a text with
        // the header's contents.
        if (e.idLength == 0) continue;  // the header
        c.entries_.push_back(e);
    }
    // msgfmt writes them sorted; a file from elsewhere need not be.
    std::stable_sort(c.entries_.begin(), c.entries_.end(),
                     [&](const Entry& x, const Entry& y) { return c.idOf(x) < c.idOf(y); });
    // Entries are offsets and not pointers, so they remain valid when the catalogue and its bytes
    // are moved.
    return c;
}

Result<Catalogue> Catalogue::readMo(const std::string& path) {
    const std::filesystem::path p(path);
    std::string bytes;
    if (auto r = contentFolder(p.parent_path().string())->read(p.filename().string(), bytes); !r)
        return fail(r.error());
    // parseMo() sees only bytes, so the path is added to its errors here.
    auto c = parseMo(std::move(bytes));
    if (!c) return fail(path + ": " + c.error());
    return c;
}

bool Catalogue::find(std::string_view msgid, std::string_view& translation) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), msgid,
                               [&](const Entry& e, std::string_view id) { return idOf(e) < id; });
    // An entry with an empty translation counts as untranslated, so the caller shows the original
    // text.
    if (it == entries_.end() || idOf(*it) != msgid || it->strLength == 0) return false;
    translation = strOf(*it);
    return true;
}

// The translation of one line, whole or with its numbers as placeholders, appended to `out`;
// false (and `out` as it was) when there is none.
bool Catalogue::translateLine(std::string_view line, std::string& out) const {
    std::string_view found;
    if (find(line, found)) {
        out += found;
        return true;
    }
    // The buffer is reused between calls to save allocations. That is fine because `found` points
    // into the catalogue's bytes and the runs into `line`, never into the key.
    thread_local std::string key;
    std::array<std::string_view, kMaxPlaceholders> runs;
    int count = 0;
    if (!placeholdersOf(line, key, runs, count) || !find(key, found)) return false;
    // With the runs "3" and "10", a translation "{1}: {0}" gives "10: 3", so numbers may be
    // reordered or repeated. An index with no matching run is copied as it stands.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i] == '{' && i + 2 < found.size() && isDigit(found[i + 1]) && found[i + 2] == '}' &&
            found[i + 1] - '0' < count) {
            out += runs[std::size_t(found[i + 1] - '0')];
            i += 2;
        } else {
            out += found[i];
        }
    }
    return true;
}

std::string_view Catalogue::translate(std::string_view text, std::string& scratch) const {
    if (text.empty() || entries_.empty()) return text;
    // `text` must not be a view of `scratch`, which is cleared before `text` is read. The result
    // views one or the other, so it lasts only while both are unchanged.
    scratch.clear();
    if (translateLine(text, scratch)) return scratch;
    if (text.find('\n') == std::string_view::npos) return text;
    bool any = false;
    scratch.clear();
    // Placeholders restart at {0} on each line: "Day 3\nDay 4" is first sought as "Day {0}\nDay
    // {1}", then as "Day {0}" twice. Lines without a translation are copied unchanged.
    for (std::size_t at = 0;;) {
        const std::size_t nl = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, nl - at);
        if (translateLine(line, scratch))
            any = true;
        else
            scratch += line;
        if (nl == text.size()) break;
        scratch += '\n';
        at = nl + 1;
    }
    return any ? std::string_view(scratch) : text;
}

bool Catalogue::covers(std::string_view text) const {
    std::string scratch;
    if (translateLine(text, scratch)) return true;
    for (std::size_t at = 0;;) {
        const std::size_t nl = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, nl - at);
        // Lines without letters, such as "12:30" or a blank one, need no translation. Bytes from
        // 0x80 up count as letters, so non-ASCII UTF-8 text is not skipped.
        const bool letters = std::any_of(line.begin(), line.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        });
        if (letters && !translateLine(line, scratch)) return false;
        if (nl == text.size()) return true;
        at = nl + 1;
    }
}

// Ignores ASCII case and treats '-' and '_' alike, so "PT-br" matches a table code "pt_BR". The
// result points into the table itself, which lets use() compare addresses.
const Language* findLanguage(std::string_view code) {
    for (const Language& l : kLanguages) {
        if (l.code.size() != code.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < code.size() && same; ++i) {
            const char a = l.code[i] == '_' ? '-' : l.code[i], b = code[i] == '_' ? '-' : code[i];
            same = std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }
        if (same) return &l;
    }
    return nullptr;
}

std::string_view pickLanguage(const std::vector<std::string>& preferred) {
    for (const std::string& full : preferred) {
        // "pt_BR.UTF-8@euro" -> "pt_BR"; "C" and "POSIX" name no language.
        std::string_view tag = full;
        tag = tag.substr(0, std::min(tag.find('.'), tag.find('@')));
        if (tag.empty() || tag == "C" || tag == "POSIX") continue;
        if (const Language* l = findLanguage(tag)) return l->code;
        // Without an exact match the part before the region decides: "pt_PT" takes the first table
        // entry whose language is "pt". This happens before the next preference is tried, so a
        // regional variant of an earlier choice beats an exact match for a later one.
        const std::string_view lang = tag.substr(0, std::min(tag.find('_'), tag.find('-')));
        for (const Language& l : kLanguages)
            if (l.code.substr(0, std::min(l.code.find('_'), l.code.size())) == lang) return l.code;
    }
    return kLanguages[0].code;
}

Result<bool> Languages::use(std::string_view code) {
    const Language* l = findLanguage(code);
    if (!l) return fail("no language \"" + std::string(code) + "\"");
    // The first table language uses no catalogue, and pickLanguage() falls back to it too.
    if (l == &kLanguages[0]) {
        current_ = l;
        catalogue_ = nullptr;
        return true;
    }
    auto it = loaded_.find(l->code);
    if (it == loaded_.end()) {
        auto c = reader_(l->code);
        if (!c) return fail(c.error());
        it = loaded_.emplace(std::string(l->code), std::make_unique<Catalogue>(std::move(*c))).first;
    }
    // Switching only after the load has succeeded leaves the previous language in use when reading
    // fails.
    current_ = l;
    catalogue_ = it->second.get();
    return true;
}

}  // namespace engine
