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

# One pass: every quoted include of every source file, ranked by the layer of its path.
find engine game app tools -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
    xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    awk '
        function layer(path) {
            if (path ~ /^engine\/core\//) return "engine/core"
            if (path ~ /^engine\//) return "engine"
            if (path ~ /^game\//) return "game"
            if (path ~ /^app\//) return "app"
            if (path ~ /^tools\//) return "tools"
            if (path ~ /^tests\//) return "tests"
            if (path ~ /^bench\//) return "bench"
            return ""
        }
        BEGIN {
            rank["engine/core"] = 0; rank["engine"] = 1; rank["game"] = 2; rank["app"] = 3
            rank["tools"] = 4; rank["tests"] = 5; rank["bench"] = 5
        }
        {
            split($0, f, ":")
            file = f[1]; line = f[2]
            inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
            own = layer(file); to = layer(inc)
            if (to == "") next  # a header beside the file, or a library'"'"'s
            if (rank[to] > rank[own]) {
                printf "%s:%s: includes \"%s\" from layer %s above %s\n", file, line, inc, to, own > "/dev/stderr"
                bad = 1
            }
        }
        END {
            if (bad) {
                print "layers: includes against the layers (engine/core < engine < game < app < tools < tests)" > "/dev/stderr"
                exit 1
            }
            print "layers: every include points down or sideways"
        }'
