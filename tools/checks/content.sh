#!/usr/bin/env bash
# Fails when a generated scene or prefab under content/ differs from what tools/levelgen and
# tools/scenegen write, so a hand edit of generated JSON, or a generator change whose output was not
# committed, is caught. Generated files are never edited by hand: change the generator and rerun it.
# Usage: tools/checks/content.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/content" "$work/content"
python3 "$root/tools/levelgen/levelgen.py" "$work/content"
python3 "$root/tools/scenegen/menu_scenes.py" "$work/content" >/dev/null
if ! diff -r -q "$root/content" "$work/content"; then
    echo "content: the files above differ from what tools/levelgen/levelgen.py and tools/scenegen/menu_scenes.py write" >&2
    exit 1
fi
echo "content: every generated file matches its generator"
