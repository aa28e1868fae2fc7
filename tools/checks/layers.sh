#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not see. The layers, lowest first:
#   protocol      the reward wire (records, proof) the game and the server share; includes nothing
#                 else of ours, and sits beside the engine, not on it
#   engine/core   the object model, reflection, log; includes nothing else of ours
#   engine        subsystems on the core
#   game          behaviours on the engine and the protocol
#   app           the program around the game (window, settings, main loop, hooks)
#   tools         what developers run on the app: scenario runner, autopilot, human-model driver
#   busline       the game's entry point: the app plus the tools it reaches through its hooks
#   server        the reward server (busline-server/): on the engine and the protocol, never on
#                 the game or the app, whose wire it shares only through the protocol
# The engine never sees the protocol, and the protocol sees neither the engine nor anything above.
# Inside game/ the folders are layered too, lowest first; a folder sees its own and those below,
# never a sibling of its rank (game/register.cpp, which names every folder, sits on top):
#   state                       preference keys, constants, flags shared across scenes
#   services effects reward     ad and game services, sound and effects, the reward account
#   level                       the level controller, the bus, the HUD
#   missions screens progress   what a level asks of the player, the menus, records and replays
#   ads                         the ad placements on the screens
# tests/ and bench/ sit above everything and are not checked; nothing below them includes them.
# Usage: tools/checks/layers.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

# One pass: every quoted include of every source file, checked against what its layer may see.
find protocol engine game app tools busline busline-server -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
    xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    awk '
        function layer(path) {
            if (path ~ /^protocol\//) return "protocol"
            if (path ~ /^busline-server\//) return "server"
            if (path ~ /^busline\//) return "busline"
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
            # The layers each layer may include, its own among them.
            sees["protocol"] = " protocol "
            sees["engine/core"] = " engine/core "
            sees["engine"] = " engine/core engine "
            sees["game"] = " protocol engine/core engine game "
            sees["app"] = " protocol engine/core engine game app "
            sees["tools"] = " protocol engine/core engine game app tools "
            sees["busline"] = " protocol engine/core engine game app tools busline "
            sees["server"] = " protocol engine/core engine server "
            grank["state"] = 0
            grank["services"] = 1; grank["effects"] = 1; grank["reward"] = 1
            grank["level"] = 2
            grank["missions"] = 3; grank["screens"] = 3; grank["progress"] = 3
            grank["ads"] = 4
        }
        function gamefolder(path,    p) {  # "level" for game/level/..., "" for game/ itself
            p = path; sub(/^game\//, "", p)
            if (p !~ /\//) return ""
            sub(/\/.*$/, "", p)
            return p
        }
        {
            split($0, f, ":")
            file = f[1]; line = f[2]
            inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
            own = layer(file); to = layer(inc)
            if (to == "") next  # a header beside the file, or a library'"'"'s
            if (index(sees[own], " " to " ") == 0) {
                printf "%s:%s: includes \"%s\" from layer %s, which %s may not see\n", file, line, inc, to, own > "/dev/stderr"
                bad = 1
            } else if (own == "game" && to == "game") {
                from = gamefolder(file); into = gamefolder(inc)
                if (from == "" || from == into) next
                if (!(from in grank) || !(into in grank)) {
                    printf "%s:%s: game/%s is not among the layers of game/ (add it to layers.sh)\n", file, line, (from in grank) ? into : from > "/dev/stderr"
                    bad = 1
                } else if (grank[into] >= grank[from]) {
                    printf "%s:%s: includes \"%s\": game/%s may not see game/%s\n", file, line, inc, from, into > "/dev/stderr"
                    bad = 1
                }
            }
        }
        END {
            if (bad) {
                print "layers: includes against the layers (protocol, engine/core < engine < game < app < tools < busline < tests; the server on engine and protocol alone; inside game/: state < services, effects, reward < level < missions, screens, progress < ads)" > "/dev/stderr"
                exit 1
            }
            print "layers: every include points down or sideways"
        }'
