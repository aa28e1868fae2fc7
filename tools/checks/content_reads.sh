#!/usr/bin/env bash
# Fails when code of the engine, the game, the app or the tools opens a file of the file system
# itself outside the few places that are allowed to: content (scenes, prefabs, settings, fonts) is
# read only through the content layer (engine/core/content_files.hpp), which serves a folder or an
# archive laid out as an Android package's assets/, where no plain path reaches.
# Usage: tools/checks/content_reads.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# Calls that open or probe a file by its path.
calls='(^|[^A-Za-z0-9_:.>])::(open|openat|stat|access)[[:space:]]*\(|(^|[^A-Za-z0-9_])fopen[[:space:]]*\(|[io]?fstream|FT_New_Face|parse_file|zip_open|SDL_RWFromFile|SDL_LoadFile|directory_iterator|(fs|filesystem)::(exists|is_regular_file|is_directory|file_size)|stbi_write_png|stbi_load|sqlite3_open'

# file:why, one a line. A file here may use the calls above; each says why it is no content reader.
allowed='
engine/core/content_files.cpp:the content layer over a folder
engine/platform/content_archive.cpp:the content layer over an archive
engine/platform/pref_store.cpp:the player data folder (the preference store)
engine/platform/sqlite_db.cpp:the player data folder (SQLite files)
engine/core/trace.cpp:writes the --trace file
engine/render/cache_file.cpp:caches written to the player data folder
engine/render/batch_cache.cpp:caches written to the player data folder
engine/render/sprites.cpp:caches written to the player data folder
engine/render/image.cpp:writes screenshots
engine/render/font.cpp:the system font when the content carries none (a desktop install)
app/settings_file.cpp:the --settings file a tester names (the content default goes through the layer)
app/app.cpp:finds where the installed content is (defaultContentDir); reading it goes through the layer
tools/scenario/scenario_runner.cpp:reads the --script file
game/progress/ReplayKeeper.cpp:replays kept in the player data folder
game/state/PictureFolder.cpp:the pictures folder of the desktop (photos and screenshots)
app/desktop.cpp:the gamecontrollerdb.txt of the player data folder
'
bad=0
while IFS= read -r hit; do
    file=${hit%%:*}
    if ! grep -q "^$file:" <<<"$allowed"; then
        echo "$hit" >&2
        bad=1
    fi
done < <(find engine game app tools -path busline-server -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print |
             LC_ALL=C sort | xargs grep -nE "$calls" || true)
if [ "$bad" = 1 ]; then
    echo "content_reads: the lines above open files directly; read content through engine::ContentFiles" >&2
    exit 1
fi
# An allowed file that no longer needs it is taken off the list, so the list stays short.
while IFS=: read -r file why; do
    [ -n "$file" ] || continue
    grep -qE "$calls" "$file" 2>/dev/null || { echo "content_reads: $file no longer opens files: take it off the list" >&2; exit 1; }
done <<<"$allowed"
echo "content_reads: every reader of content goes through the content layer"
