#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first:
#   engine/core   the object model, reflection, log; includes nothing else of ours
#   engine        subsystems on the core
#   game          behaviours on the engine
#   app           the program around the game (window, settings, main loop, hooks)
#   tools         what sits on the app: scenario runner, autopilot, the shipped binary, servers
# tests/ and bench/ sit above everything and are not checked; nothing below them includes them.
# Usage: tools/checks/layers.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

rank() {
    case "$1" in
        engine/core) echo 0 ;;
        engine) echo 1 ;;
        game) echo 2 ;;
        app) echo 3 ;;
        tools) echo 4 ;;
        tests | bench) echo 5 ;;
        *) echo -1 ;;
    esac
}
layerOf() {
    case "$1" in
        engine/core/*) echo engine/core ;;
        engine/*) echo engine ;;
        game/*) echo game ;;
        app/*) echo app ;;
        tools/*) echo tools ;;
        tests/*) echo tests ;;
        bench/*) echo bench ;;
        *) echo "" ;;
    esac
}

bad=0
while IFS= read -r -d '' file; do
    own=$(layerOf "$file")
    ownRank=$(rank "$own")
    # Every quoted include: "line:path".
    while IFS= read -r hit; do
        line=${hit%%:*}
        inc=${hit#*:}
        to=$(layerOf "$inc")
        [ -n "$to" ] || continue  # a header beside the file, or a library's
        if [ "$(rank "$to")" -gt "$ownRank" ]; then
            echo "$file:$line: includes \"$inc\" from layer $to above $own" >&2
            bad=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true)
done < <(find engine game app tools -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)

if [ "$bad" -ne 0 ]; then
    echo "layers: includes against the layers (engine/core < engine < game < app < tools < tests)" >&2
    exit 1
fi
echo "layers: every include points down or sideways"
