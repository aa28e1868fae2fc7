/*
 * Turns a typed account name into one canonical spelling, or reports why it can't be used. Bytes
 * are first proved to be UTF-8, then composed to NFC, trimmed, scanned for unseen characters and
 * measured, so two spellings of one name yield the same bytes. The blank test shares the decoder
 * but neither normalises nor refuses hidden characters.
 */
#include "account_names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace busline::reward {
namespace {

bool hidden(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
            return true;
        default:
            break;
    }
    // Some ignorable characters have an ordinary category, such as U+115F, a Hangul filler classed
    // as a letter, so the switch alone would let them through.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

// Decodes strict UTF-8 (no overlong forms, no surrogates); false on any bad sequence.
template <class Each>
bool for_each_code_point(std::string_view s, Each&& each) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
        // Stopping early also returns true, leaving the remaining bytes unchecked.
        if (!each(c)) return true;
    }
    return true;
}

}  // namespace

bool is_blank(std::string_view text) {
    bool blank = true;
    const bool valid = for_each_code_point(text, [&](UChar32 c) {
        if (u_isUWhiteSpace(c)) return true;
        blank = false;
        return false;
    });
    // Malformed text counts as not blank.
    return valid && blank;
}

std::variant<std::string, NameProblem> normalise_username(std::string_view typed, std::size_t max_bytes) {
    // Generous before normalising (NFC never grows a string more than 3x), exact after.
    if (typed.size() > 4 * max_bytes + 64) return NameProblem::TooLong;
    // Must precede fromUTF8, which replaces bad bytes with U+FFFD, a visible character that the
    // later scan would accept.
    if (!for_each_code_point(typed, [](UChar32) { return true; })) return NameProblem::NotUtf8;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return NameProblem::NotUtf8;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size())));
    const icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status)) return NameProblem::NotUtf8;

    // White space at both ends goes (the game trims only ASCII white space); what is left must
    // be visible throughout.
    int32_t start = 0, end = normal.length();
    while (start < end && u_isUWhiteSpace(normal.char32At(start))) start = normal.moveIndex32(start, 1);
    // `end` is exclusive, so step back one whole code point before looking.
    while (end > start) {
        const int32_t before = normal.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(normal.char32At(before))) break;
        end = before;
    }
    // Runs after trimming: a trailing tab is dropped, but one inside the name is refused as a
    // control character.
    for (int32_t i = start; i < end; i = normal.moveIndex32(i, 1)) {
        if (hidden(normal.char32At(i))) return NameProblem::HiddenCharacter;
    }
    std::string out;
    normal.tempSubStringBetween(start, end).toUTF8String(out);
    if (out.empty()) return NameProblem::Empty;
    // Counts bytes, not characters: "e" plus U+0301 arrives as 3 bytes and counts as 2.
    if (out.size() > max_bytes) return NameProblem::TooLong;
    return out;
}

}  // namespace busline::reward
