// Reads one HTTP/1.1 request off the wire as RFC 9112 frames it, strictly, before anything else
// sees it: a request whose length cannot be told for sure (two Content-Length fields, a length
// that is not plain digits, Content-Length beside Transfer-Encoding, a transfer coding other than
// chunked last, a folded or malformed header line, a bare CR or LF) is refused at once with 400,
// and the connection is closed, so no proxy in front and this server can ever disagree on where
// one request ends and the next begins.
//
// The body is counted against a budget whether it comes with a Content-Length or chunked: a
// length over the budget is refused with 413 before a byte of the body is read, a chunked body
// as soon as its decoded bytes (or its framing) pass the budget. So a request never holds more
// than the budget plus the head limit in memory, however much the client sends.
//
// The framer is fed bytes as they arrive (by the event-driven server, a read at a time) and
// consumes only what belongs to the request; once done(), the request's line, fields and decoded
// body are read from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace busline::reward {

struct FramingLimits {
    std::size_t max_head_bytes = 8 * 1024;  // request line and header fields, CRLFs included
    std::size_t max_header_fields = 64;
    std::size_t max_target_bytes = 2048;
    std::size_t max_body_bytes = 16 * 1024;  // decoded body
    // Chunk-size lines, extensions, CRLFs and trailers of one chunked body.
    std::size_t max_chunk_framing_bytes = 16 * 1024;
};

class RequestFramer {
  public:
    explicit RequestFramer(FramingLimits limits = {}) : limits_(limits) {}

    // Consumes the bytes that belong to this request from the front of `data` and returns how
    // many; stops at the end of the request or at the first fault.
    std::size_t feed(std::string_view data);

    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    // True once the head is in, asks for "100-continue" and the body has not started: the client
    // waits for an interim answer before sending it. Cleared by continue_sent().
    bool wants_continue() const {
        return expect_continue_ && state_ != State::Done && state_ != State::Failed;
    }
    void continue_sent() { expect_continue_ = false; }

    // When failed(): the status to answer (400, 413, 414, 417, 431, 501, 505) and a short reason
    // for the log ("two Content-Length fields").
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }
    // Known once the request line is in (empty before): for the log.
    const std::string& method() const { return method_; }
    const std::string& target() const { return target_; }
    // Bytes of the request seen so far (head and body as sent); 0 means nothing arrived.
    std::size_t seen() const { return seen_; }

    // When done(): the parts of the request. The fields are all but Content-Length,
    // Transfer-Encoding and Expect (the framing, which is done), in the order sent.
    const std::string& version() const { return version_; }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    std::string take_body() { return std::move(body_); }

  private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done, Failed };
    void fail(int status, std::string reason);
    bool parse_head();
    bool take_line(std::string_view& data, std::size_t& used, std::string& line, std::size_t limit);
    void chunk_size_line(const std::string& line);
    void trailer_line(const std::string& line);

    FramingLimits limits_;
    State state_ = State::Head;
    int status_ = 0;
    std::string reason_;
    std::size_t seen_ = 0;

    std::string head_;  // raw, until parsed
    std::string method_, target_, version_;
    std::vector<std::pair<std::string, std::string>> fields_;  // kept ones, in order
    bool expect_continue_ = false;
    std::size_t content_length_ = 0;  // remaining, in State::Body
    std::string body_;
    std::string line_;            // chunk-size line or trailer line being read
    std::size_t chunk_left_ = 0;  // of the current chunk
    std::size_t framing_ = 0;     // chunk framing bytes so far
    std::size_t trailers_ = 0;    // trailer fields so far
};

}  // namespace busline::reward
