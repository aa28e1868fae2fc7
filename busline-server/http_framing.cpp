/*
 * Turns raw bytes into one parsed HTTP/1.x request with a state machine that can pause after any
 * byte. feed() collects the head until its closing blank line; parse_head() then stores the
 * request line and fields and picks the next state: Body for a nonzero Content-Length, ChunkSize
 * for chunked, otherwise Done. Chunked bodies cycle through ChunkSize, ChunkData and ChunkDataEnd
 * until a zero size leads to Trailers. Partial input and counters live in members and are not
 * reset, so a framer serves a single request. Faults go through fail(), whose Failed state stops
 * feed().
 */
#include "http_framing.hpp"

#include <algorithm>
#include <cstdint>

namespace busline::reward {
namespace {

bool is_tchar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
// An empty string is refused, so a line such as ": x" has no valid field name.
bool is_token(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}
// Field values: visible characters, obs-text, spaces and tabs; no other control character.
bool is_field_value(std::string_view s) {
    // An empty value passes, so "X-Note:" is a valid field. The cast matters where char is signed:
    // bytes from 0x80 up would be negative there and fail the 0x21 test.
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == ' ' || c == '\t' || (c >= 0x21 && c != 0x7f);
    });
}
bool is_ows(char c) { return c == ' ' || c == '\t'; }
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}
// Folds ASCII letters only, so the result does not depend on the process locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
// Returns -1 for a non-digit, which chunk_size_line() uses to find where the size ends.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits "name: value"; false when the line is not a field line.
bool split_field(std::string_view line, std::string_view& name, std::string_view& value) {
    // Only the first colon separates: "Host: a:80" gives the name "Host" and the value "a:80".
    // Both results are views into `line` and live no longer than its buffer.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = line.substr(0, colon);  // no white space before the colon: is_token refuses it
    value = trim_ows(line.substr(colon + 1));
    return is_token(name) && is_field_value(value);
}

}  // namespace

// Only records the fault; callers must return right after it, or a later step could overwrite the
// state.
void RequestFramer::fail(int status, std::string reason) {
    state_ = State::Failed;
    status_ = status;
    reason_ = std::move(reason);
}

// Returns how much of `data` was used, including the byte that revealed a fault. After Done or
// Failed it consumes nothing, so bytes of a following request stay with the caller.
std::size_t RequestFramer::feed(std::string_view data) {
    std::size_t used = 0;
    while (used < data.size() && state_ != State::Done && state_ != State::Failed) {
        switch (state_) {
            case State::Head: {
                const char c = data[used++];
                ++seen_;
                // Read from head_ rather than from `data`, so a CR that ended the previous call is
                // still seen.
                const bool after_cr = !head_.empty() && head_.back() == '\r';
                if (c == '\n' && !after_cr) return fail(400, "bare LF in the head"), used;
                if (after_cr && c != '\n') return fail(400, "bare CR in the head"), used;
                if (c == '\0') return fail(400, "NUL in the head"), used;
                head_.push_back(c);
                // Empty lines before the request line are skipped, a few of them.
                if (head_ == "\r\n") {
                    head_.clear();
                    // Each CRLF adds 2 to seen_, so four empty lines (8 bytes) pass and a fifth
                    // (10) is refused.
                    if (seen_ > 8) return fail(400, "empty lines instead of a request"), used;
                    continue;
                }
                // Checked before parsing, so a head of exactly max_head_bytes is still accepted.
                if (head_.size() > limits_.max_head_bytes) return fail(431, "head too large"), used;
                // Looking at the last four bytes alone keeps the work per byte constant. The
                // returned bool can be ignored because parse_head() has already set state_, which
                // the loop tests next.
                if (head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0) parse_head();
                break;
            }
            case State::Body: {
                // Never takes past the declared length; what follows belongs to the next request.
                // content_length_ counts down, so the body may arrive in pieces of any size.
                const std::size_t take = std::min(content_length_, data.size() - used);
                body_.append(data.substr(used, take));
                used += take;
                seen_ += take;
                content_length_ -= take;
                expect_continue_ = false;
                if (content_length_ == 0) state_ = State::Done;
                break;
            }
            case State::ChunkSize: {
                expect_continue_ = false;
                std::string line;
                // On false the line is either incomplete, with its start kept in line_, or
                // refused; the loop condition ends feed() in both cases.
                if (take_line(data, used, line, limits_.max_chunk_framing_bytes)) chunk_size_line(line);
                break;
            }
            case State::ChunkData: {
                const std::size_t take = std::min(chunk_left_, data.size() - used);
                body_.append(data.substr(used, take));
                used += take;
                seen_ += take;
                chunk_left_ -= take;
                if (chunk_left_ == 0) state_ = State::ChunkDataEnd;
                break;
            }
            case State::ChunkDataEnd: {
                std::string line;
                if (take_line(data, used, line, limits_.max_chunk_framing_bytes)) {
                    // Only the CRLF may follow the counted bytes: after size 5, "hello!" leaves
                    // "!" on this line and is refused.
                    if (!line.empty()) return fail(400, "chunk longer than its size"), used;
                    state_ = State::ChunkSize;
                }
                break;
            }
            case State::Trailers: {
                std::string line;
                if (take_line(data, used, line, limits_.max_chunk_framing_bytes)) trailer_line(line);
                break;
            }
            case State::Done:
            case State::Failed:
                break;
        }
    }
    return used;
}

// Collects one CRLF-ended line of the chunked framing into `line` (without the CRLF); false while
// it is incomplete or when it failed.
bool RequestFramer::take_line(std::string_view& data, std::size_t& used, std::string& line,
                              std::size_t limit) {
    while (used < data.size()) {
        const char c = data[used++];
        ++seen_;
        // framing_ runs over the whole body, not per line, so many tiny chunks or long extensions
        // use up the same budget as trailers.
        if (++framing_ > limit) {
            fail(413, "chunked framing over the budget");
            return false;
        }
        const bool after_cr = !line_.empty() && line_.back() == '\r';
        if (c == '\n' && !after_cr) {
            fail(400, "bare LF in the chunked framing");
            return false;
        }
        if (after_cr && c != '\n') {
            fail(400, "bare CR in the chunked framing");
            return false;
        }
        if (c == '\n') {
            // The LF was never stored, so dropping the CR leaves just the line's content.
            line_.pop_back();
            line = std::move(line_);
            // A moved-from string has an unspecified value, and the next line must start empty.
            line_.clear();
            return true;
        }
        line_.push_back(c);
    }
    return false;
}

void RequestFramer::chunk_size_line(const std::string& line) {
    std::size_t i = 0;
    std::uint64_t size = 0;
    while (i < line.size() && hex_value(line[i]) >= 0) {
        // "1a" goes 0*16+1 = 1, then 1*16+10 = 26. Testing the budget after each digit stops a
        // long run of digits before the 64-bit value can wrap, given a budget far below that
        // range.
        size = size * 16 + static_cast<std::uint64_t>(hex_value(line[i]));
        if (size > limits_.max_body_bytes) return fail(413, "chunked body over the budget");
        ++i;
    }
    if (i == 0) return fail(400, "malformed chunk size");
    // Chunk extensions are allowed and ignored: BWS ";" ...
    std::string_view rest = std::string_view(line).substr(i);
    while (!rest.empty() && is_ows(rest.front())) rest.remove_prefix(1);
    // "5", "5 " and "5;a=b" pass; "5x" and "5 x" do not.
    if (!rest.empty() && (rest.front() != ';' || !is_field_value(rest)))
        return fail(400, "malformed chunk size");
    if (size == 0) {
        state_ = State::Trailers;
        return;
    }
    // Adds the bytes already decoded, so the total is bounded across chunks and an oversized chunk
    // is refused before its data is stored.
    if (body_.size() + size > limits_.max_body_bytes) return fail(413, "chunked body over the budget");
    chunk_left_ = static_cast<std::size_t>(size);
    state_ = State::ChunkData;
}

void RequestFramer::trailer_line(const std::string& line) {
    // The empty line ends the request, so "0" CRLF CRLF completes a body without trailers.
    if (line.empty()) {
        state_ = State::Done;
        return;
    }
    std::string_view name, value;
    if (!split_field(line, name, value)) return fail(400, "malformed trailer field");
    if (++trailers_ > limits_.max_header_fields) return fail(431, "too many trailer fields");
    // Trailers are dropped: nothing here reads them, and none may change the framing.
}

// Runs once, when head_ ends with a blank line. Leading empty lines were dropped by feed(), so
// there is at least a request line. On success state_ names how the body is read.
bool RequestFramer::parse_head() {
    std::string_view head(head_);
    head.remove_suffix(2);  // the empty line's CRLF; every line now ends with CRLF
    // These views point into head_, so it must stay unchanged until the last of them has been
    // copied or checked.
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const auto end = head.find("\r\n");
        lines.push_back(head.substr(0, end));
        head.remove_prefix(end + 2);
    }

    // request-line = method SP request-target SP HTTP-version, single spaces.
    const std::string_view request_line = lines.front();
    const auto sp1 = request_line.find(' ');
    // A missing first space is passed on as npos; searching from npos + 1 would wrap round to the
    // start.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || request_line.find(' ', sp2 + 1) != std::string_view::npos) {
        fail(400, "malformed request line");
        return false;
    }
    const std::string_view method = request_line.substr(0, sp1);
    const std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = request_line.substr(sp2 + 1);
    if (!is_token(method) || target.empty() ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; })) {
        fail(400, "malformed request line");
        return false;
    }
    // Stored before the remaining checks, so that a later refusal such as 414 can still be logged
    // with its method.
    method_ = method;
    if (target.size() > limits_.max_target_bytes) {
        fail(414, "request target too long");
        return false;
    }
    target_ = target;
    // The shape is tested apart from the number, so "HTTP/2.0" gets 505 while "http/1.1" gets 400.
    const bool version_shape = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
                               version[5] <= '9' && version[6] == '.' && version[7] >= '0' &&
                               version[7] <= '9';
    if (!version_shape) {
        fail(400, "malformed request line");
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        fail(505, "HTTP version not supported");
        return false;
    }
    version_ = version;

    if (lines.size() - 1 > limits_.max_header_fields) {
        fail(431, "too many header fields");
        return false;
    }
    int hosts = 0;
    bool has_length = false;
    std::uint64_t length = 0;
    std::vector<std::string> codings;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && is_ows(line.front())) {
            fail(400, "folded header line");
            return false;
        }
        std::string_view name, value;
        if (!split_field(line, name, value)) {
            fail(400, "malformed header field");
            return false;
        }
        const std::string key = lower(name);
        if (key == "content-length") {
            // A repeat is refused even when both values are equal.
            if (has_length) {
                fail(400, "two Content-Length fields");
                return false;
            }
            has_length = true;
            // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                fail(400, "malformed Content-Length");
                return false;
            }
            for (char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
        } else if (key == "transfer-encoding") {
            std::string_view list = value;
            // codings gathers items across repeated fields in the order sent, so the checks after
            // the loop see one joined list. Empty items between commas are skipped.
            while (!list.empty()) {
                const auto comma = list.find(',');
                const std::string_view item = trim_ows(list.substr(0, comma));
                if (!item.empty()) codings.push_back(lower(item));
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
            if (codings.empty()) {
                fail(400, "empty Transfer-Encoding");
                return false;
            }
        } else if (key == "expect") {
            if (lower(value) != "100-continue") {
                fail(417, "unknown expectation");
                return false;
            }
            expect_continue_ = true;
        } else {
            if (key == "host") ++hosts;
            fields_.emplace_back(name, value);
        }
    }
    // HTTP/1.0 may leave Host out, but a second one is refused in either version.
    if (hosts > 1 || (hosts == 0 && version_ == "HTTP/1.1")) {
        fail(400, hosts > 1 ? "two Host fields" : "no Host field");
        return false;
    }
    // Frees the raw head, leaving the views dangling; from here on only copies such as version_
    // and codings may be used.
    head_.clear();
    head_.shrink_to_fit();
    if (!codings.empty()) {
        if (version_ == "HTTP/1.0") {
            fail(400, "Transfer-Encoding in HTTP/1.0");
            return false;
        }
        if (has_length) {
            fail(400, "Content-Length with Transfer-Encoding");
            return false;
        }
        // The order of these tests decides the answer: "chunked, gzip" gets 400 here, "chunked,
        // chunked" gets 400 next, and "gzip, chunked" is well framed but gets 501. Only a lone
        // "chunked" goes on.
        if (codings.back() != "chunked") {
            fail(400, "chunked not the final transfer coding");
            return false;
        }
        if (std::count(codings.begin(), codings.end(), "chunked") > 1) {
            fail(400, "chunked applied twice");
            return false;
        }
        if (codings.size() > 1) {
            fail(501, "transfer coding not supported");
            return false;
        }
        state_ = State::ChunkSize;
        return true;
    }
    // Compared as 64 bits before the cast, so a narrower size_t cannot cut a large length down to
    // a small one. Without a Content-Length the value is 0 and the request ends with its head.
    if (length > limits_.max_body_bytes) {
        fail(413, "Content-Length over the budget");
        return false;
    }
    content_length_ = static_cast<std::size_t>(length);
    state_ = content_length_ > 0 ? State::Body : State::Done;
    if (state_ == State::Done) expect_continue_ = false;
    return true;
}

}  // namespace busline::reward
