#!/usr/bin/env bash
# Plays the same levels with the native build and the arm64 cross build (under qemu-user) and
# prints a table of how each ended on both: the result, the frame and level clock it ended at,
# and where the bus stood, with the distance between the two and whether it is bit for bit; and
# over the drive (the bus every second), the first frame the two runs part and how far apart
# they got. A bus parked in a bay at the end stands where the bay holds it, so the end alone can
# hide a difference on the way there.
#
#   tools/checks/cross_compare.sh [-j JOBS] [--amd64-libs DIR] [--arm64-libs DIR]
#                                 [NATIVE_BUILD [ARM64_BUILD]] [-- LEVEL...]
#
# --amd64-libs / --arm64-libs put DIR first on that side's library path, to try another build of
# a library the game uses (such as Bullet built without fused multiply-adds) in place of Debian's.
#
# Defaults: build/release, build/arm64 and Level1 Level6 Level20 Level36 Level55. Each level is
# the autopilot table's own run (the garage, then the autopilot to the result dialog, from a fresh
# data folder), played headless at the fixed frame time, with a trace; the comparison reads the
# trace's "level_end" and "bus" lines (--trace-bus). Exits 1 when a level's result or end frame differs, or the bus ends
# more than 0.01 m apart; 2 when a run could not be made.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
jobs=4 amd64_libs="" arm64_libs=""
while [ $# -gt 0 ]; do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    --amd64-libs) amd64_libs=$(realpath "$2"); shift 2 ;;
    --arm64-libs) arm64_libs=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
native=build/release arm=build/arm64
levels=(Level1 Level6 Level20 Level36 Level55)
[ $# -gt 0 ] && [ "$1" != -- ] && { native=$1; shift; }
[ $# -gt 0 ] && [ "$1" != -- ] && { arm=$1; shift; }
if [ "${1:-}" = -- ]; then
  shift
  [ $# -gt 0 ] && levels=("$@")
fi

native_bin=$native/app/busline
arm_bin=$arm/app/busline
for f in "$native_bin" "$arm_bin"; do
  [ -x "$f" ] || { echo "cross_compare: no $f (build it first: ./dev build, ./dev cross arm64)" >&2; exit 2; }
done
command -v qemu-aarch64 >/dev/null || { echo "cross_compare: qemu-aarch64 not found (Debian package qemu-user)" >&2; exit 2; }
file -b "$arm_bin" | grep -q aarch64 || { echo "cross_compare: $arm_bin is not an arm64 program" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each side's game as run_scenario.sh starts it: the arm64 one under qemu (which sets the
# library path for the emulated program only).
cat >"$work/native-busline" <<EOF
#!/bin/sh
${amd64_libs:+LD_LIBRARY_PATH='$amd64_libs' }exec '$ROOT/$native_bin' "\$@"
EOF
cat >"$work/emulated-busline" <<EOF
#!/bin/sh
exec qemu-aarch64 ${arm64_libs:+-E LD_LIBRARY_PATH='$arm64_libs' }'$ROOT/$arm_bin' "\$@"
EOF
chmod +x "$work/native-busline" "$work/emulated-busline"

# One run: arch level.
play() {
  local arch=$1 level=$2 bin scenario=$native/tests/levels/scenarios/$2.json
  [ -f "$scenario" ] || { echo "no autopilot scenario $scenario" >"$work/$arch-$level.log"; return; }
  if [ "$arch" = amd64 ]; then bin=$work/native-busline; else bin=$work/emulated-busline; fi
  local start=$SECONDS
  "$ROOT/tests/run_scenario.sh" "$bin" "$ROOT/content" "$ROOT/$scenario" --trace "$work/$arch-$level.trace" --trace-bus 60 \
    >"$work/$arch-$level.log" 2>&1
  echo "$? $((SECONDS - start))" >"$work/$arch-$level.rc"
}
export -f play
export work native native_bin ROOT

for level in "${levels[@]}"; do
  for arch in amd64 arm64; do echo "$arch $level"; done
done | xargs -P "$jobs" -n 2 bash -c 'play "$0" "$1"'

python3 - "$work" "${levels[@]}" <<'EOF'
import json, math, os, struct, sys

work, levels = sys.argv[1], sys.argv[2:]

def run(arch, level):
    base = os.path.join(work, f"{arch}-{level}")
    rc, secs = (open(base + ".rc").read().split() + ["?", "?"])[:2] if os.path.exists(base + ".rc") else ("?", "?")
    end, samples = None, {}
    if os.path.exists(base + ".trace"):
        for line in open(base + ".trace"):
            try:
                e = json.loads(line)
            except ValueError:
                continue
            if e.get("ev") == "level_end":
                end = e
            elif e.get("ev") == "bus":
                samples[e["frame"]] = e["bus"]
    return {"rc": rc, "secs": secs, "end": end, "samples": samples, "log": base + ".log"}

def bits(v):  # the float the game held (positions are single precision)
    return struct.pack("<f", v)

worst = 0
status = 0
print("| level | result amd64 / arm64 | end frame amd64 / arm64 | game clock at the end (s) | bus at the end, amd64 (m) | bus at the end, arm64 (m) | apart at the end (m) | end bit for bit | drive: first frame apart | drive: most apart (m) | run time amd64 / arm64 (s) |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for level in levels:
    a, b = run("amd64", level), run("arm64", level)
    if not a["end"] or not b["end"]:
        missing = [x["log"] for x in (a, b) if not x["end"]]
        print(f"| {level} | no level end in the trace (exit {a['rc']} / {b['rc']}) | | | | | | | | | |")
        for m in missing:
            sys.stderr.write(f"--- {m}\n" + "".join(open(m).readlines()[-15:]))
        status = max(status, 2)
        continue
    ea, eb = a["end"], b["end"]
    pa = ea.get("bus", {}).get("position", [math.nan] * 3)
    pb = eb.get("bus", {}).get("position", [math.nan] * 3)
    apart = math.dist(pa, pb)
    exact = all(bits(x) == bits(y) for x, y in zip(pa, pb)) and \
        ea.get("bus", {}).get("rotation") == eb.get("bus", {}).get("rotation") and ea["time"] == eb["time"]
    same = ea["result"] == eb["result"] and ea["frame"] == eb["frame"] and a["rc"] == b["rc"] == "0"
    if not same or not apart <= 0.01:
        status = max(status, 1)
    first, most = "none", 0.0
    for frame in sorted(set(a["samples"]) & set(b["samples"])):
        sa, sb = a["samples"][frame], b["samples"][frame]
        if first == "none" and sa != sb:
            first = str(frame)
        most = max(most, math.dist(sa["position"], sb["position"]))
    clock = f"{ea['time']:.4f}" if ea["time"] == eb["time"] else f"{ea['time']:.4f} / {eb['time']:.4f}"
    fmt = lambda p: "(" + ", ".join(f"{v:.4f}" for v in p) + ")"
    print(f"| {level} | {ea['result']} / {eb['result']} | {ea['frame']} / {eb['frame']} | {clock} | {fmt(pa)} | {fmt(pb)} "
          f"| {apart:.2e} | {'yes' if exact else 'no'} | {first} | {most:.2e} | {a['secs']} / {b['secs']} |")
sys.exit(status)
EOF
