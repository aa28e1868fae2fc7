#pragma once
// The game's content (scenes, prefabs, settings, fonts) is read through one file layer: a folder
// on a desktop, or a zip archive laid out as an Android package's assets/ (see
// engine/platform/content_archive.hpp). Every reader names a file by its path inside the content,
// '/'-separated and relative ("scenes/Level1.json"); nothing that reads content opens a path of
// the file system itself, since an installed phone game has no such paths.
//
// Contracts:
//  - A path that is empty, absolute, has a "." or ".." part, an empty part or a backslash is
//    refused (a scene name from a file cannot climb out of the content).
//  - read() fills `out` with the whole file or fails with a reason that names the content and the
//    path; a failed read leaves `out` empty.
//  - Reads may come from any thread (the archive serialises them).
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/result.hpp"

namespace engine {

class ContentFiles {
  public:
    virtual ~ContentFiles() = default;
    /// The whole file at `path` (see the header comment for the paths refused).
    virtual Status read(std::string_view path, std::string& out) const = 0;
    /// True when `path` names a file of the content.
    virtual bool exists(std::string_view path) const = 0;
    /// Where the content comes from, for messages: the folder or the archive.
    virtual const std::string& origin() const = 0;
    /// "<origin>/<path>", the name a message gives a file of the content.
    std::string describe(std::string_view path) const { return origin() + "/" + std::string(path); }
};

/// False for the paths every ContentFiles refuses.
bool isContentPath(std::string_view path);

/// Content served from a folder of the file system.
std::shared_ptr<const ContentFiles> contentFolder(std::string dir);

}  // namespace engine
