#pragma once
// Reading JSON content files with limits and positions: a file that is not sound JSON fails with
// the line and column where it stops being so (bad UTF-8 included), and nesting deeper than a limit
// fails before anything is built from it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

/// Deepest nesting of arrays and objects a content file may have. Real scenes stay under 20.
constexpr int kMaxJsonDepth = 128;

/// Parses `text` into `out`. Returns "" or the reason, as "line L, column C: what". Columns count
/// characters (UTF-8 sequences), from 1.
std::string parseJsonText(std::string_view text, nlohmann::json& out, int maxDepth = kMaxJsonDepth);

/// Reads and parses a content file. Returns "" or "<what> <path>: reason" ("is a directory",
/// "cannot read", or a parse error with line and column).
std::string readJsonFile(const std::string& path, const std::string& what, nlohmann::json& out,
                         int maxDepth = kMaxJsonDepth);

}  // namespace engine
