#pragma once
// Content from a zip archive laid out as an Android package: every file of the content sits under
// "assets/" ("assets/scenes/build.json"), as the package's asset manager serves it. libzip stays
// behind this file.
#include <memory>
#include <string>

#include "engine/core/content_files.hpp"
#include "engine/core/result.hpp"

namespace engine {

/// Opens the archive at `file`; fails with the reason when it is not a readable zip archive or
/// holds no assets/ folder.
Result<std::shared_ptr<const ContentFiles>> openContentArchive(const std::string& file);

/// The content at `location`: a folder as it is, a file as an archive.
Result<std::shared_ptr<const ContentFiles>> openContent(const std::string& location);

}  // namespace engine
