#!/usr/bin/env bash
# Packs a content folder into a zip archive laid out as an Android package's assets/: the content's
# files under assets/ (assets/scenes/build.json, ...) and the UI font under assets/fonts/, since a
# phone has no system font folder to read it from. The archive is the same bytes for the same
# files (sorted entries, no timestamps or extra fields), so it can be compared and cached.
# Usage: tools/package/content_archive.sh CONTENT_DIR OUT.zip
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CONTENT_DIR OUT.zip" >&2; exit 2; }
content=$1 out=$2
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$content/scenes/build.json" ] || { echo "content_archive: $content has no scenes/build.json" >&2; exit 1; }
[ -f "$font" ] || { echo "content_archive: no $font (Debian's fonts-dejavu-core)" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/assets/fonts"
cp -r "$content"/. "$stage/assets/"
cp "$font" "$stage/assets/fonts/DejaVuSans.ttf"
find "$stage" -exec touch -d 2020-01-01T00:00:00Z {} +
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out_abs"
(cd "$stage" && find assets -type f | LC_ALL=C sort | zip -q -X -D -9 "$out_abs" -@)
echo "content_archive: $(unzip -Z1 "$out_abs" | wc -l) files in $out"
