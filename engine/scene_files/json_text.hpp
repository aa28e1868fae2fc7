#pragma once
// Reading JSON content files with limits and positions: a file that is not sound JSON fails with
// the line and column where it stops being so (bad UTF-8 included), and nesting deeper than a limit
// fails before anything is built from it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"
#include "engine/scene_files/json_tree.hpp"

namespace engine {

/// Deepest nesting of arrays and objects a content file may have. Real scenes stay under 20.
constexpr int kMaxJsonDepth = 128;

/// Parses `text`. Fails with "line L, column C: what". Columns count characters (UTF-8
/// sequences), from 1.
Result<nlohmann::json> parseJsonText(std::string_view text, int maxDepth = kMaxJsonDepth);

/// As parseJsonText, into a JsonTree (what the scene loader reads): the same values, the same
/// errors.
Result<std::unique_ptr<JsonTree>> parseJsonTree(std::string_view text, int maxDepth = kMaxJsonDepth);

/// The fast reader parseJsonText tries first (several times faster than nlohmann's parser, for
/// any well-formed UTF-8 content file); nothing for text it leaves to nlohmann's: malformed UTF-8
/// or a lone surrogate escape, integers beyond 64 bits, anything else malformed or nested deeper
/// than `maxDepth`.
std::optional<nlohmann::json> parsePlainJson(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace engine
