#include "engine/scene_files/json_text.hpp"

#include <algorithm>
#include <optional>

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

}  // namespace engine
