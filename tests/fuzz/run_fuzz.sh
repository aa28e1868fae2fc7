#!/usr/bin/env bash
# Builds one libFuzzer target with clang (ASan + UBSan) and fuzzes it for a bounded time.
#
#   tests/fuzz/run_fuzz.sh TARGET SECONDS [--keep-crashes]
#
# TARGET: reply (the reward server's reply reader), scene (scene and prefab files), settings (the
# build settings reader). Every input in tests/fuzz/corpus/TARGET (seeds) and
# tests/fuzz/regressions/TARGET (inputs that once crashed) runs first; a failure there fails at
# once. A new crash is written to $FUZZ_ARTIFACTS (default: a folder under the build tree), or with
# --keep-crashes straight into tests/fuzz/regressions/TARGET, to be committed as a regression input.
# Objects and binaries are cached in $FUZZ_BUILD (default build/fuzz) and rebuilt when a source
# or a header changes.
set -euo pipefail
target=${1:?target: reply, scene or settings}
secs=${2:-20}
keep=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_BUILD:-$root/build/fuzz}
cd "$root"  # the source globs below are relative to the tree
if ! command -v clang++ >/dev/null; then
  echo "fuzz $target: skipped, clang++ is not installed (./dev deps installs it)"
  exit 0
fi

case "$target" in
  reply) sources=(tests/game/reward/fuzz_reply.cpp protocol/reward/records.cpp); libs=() ;;
  scene) sources=(tests/fuzz/fuzz_scene.cpp engine/core/*.cpp engine/scene_files/*.cpp); libs=(-lfmt) ;;
  settings) sources=(tests/fuzz/fuzz_settings.cpp app/settings_file.cpp engine/core/*.cpp engine/ads/ad_network.cpp
                     engine/ads/ad_network_overlay.cpp engine/ui/*.cpp); libs=(-ltomlplusplus -lfmt) ;;
  *) echo "fuzz: unknown target $target (reply, scene or settings)" >&2; exit 2 ;;
esac

mkdir -p "$out/obj"
bin=$out/fuzz_$target
# Every source is compiled once into $out/obj and shared by the targets (scene and settings both
# take engine/core). Each object has its own lock, so two targets started together never compile
# the same file twice and never wait on each other's other files. -g1 keeps the line tables the
# sanitizers' reports need, at a fraction of full debug info.
flags=(-std=c++20 -O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1 -I"$root")
newest_header=$(find protocol engine game app -name '*.hpp' -printf '%T@\n' | sort -n | tail -1)
fresh() {  # object exists and is newer than its source and every header
  [ -f "$2" ] && [ ! "$1" -nt "$2" ] &&
    awk -v h="$newest_header" -v o="$(stat -c %Y "$2")" 'BEGIN { exit !(h <= o) }'
}
build_object() {  # source object [-n]: compile under the object's lock; with -n skip a held lock
  (
    flock $3 9 || exit 75
    if ! fresh "$1" "$2"; then
      clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -c "$1" -o "$2.tmp" && mv "$2.tmp" "$2"
    fi
  ) 9>"$2.lock"
}
objects=(); busy=()
for s in "${sources[@]}"; do
  o=$out/obj/${s//\//_}.o
  objects+=("$o")
  # A file another target is compiling right now is left for the second pass.
  build_object "$s" "$o" -n || { [ $? -eq 75 ] && busy+=("$s"); } || exit 1
done
for s in "${busy[@]}"; do build_object "$s" "$out/obj/${s//\//_}.o" ""; done
stale=no
[ -x "$bin" ] || stale=yes
for o in "${objects[@]}"; do [ "$o" -nt "$bin" ] && stale=yes; done
if [ $stale = yes ]; then
  echo "fuzz $target: linking with clang (ASan, UBSan, libFuzzer)"
  clang++ "${flags[@]}" -fsanitize=fuzzer "${objects[@]}" "${libs[@]}" -o "$bin.tmp.$$"
  mv "$bin.tmp.$$" "$bin"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
if [ "$keep" = --keep-crashes ]; then artifacts=$root/tests/fuzz/regressions/$target
else artifacts=${FUZZ_ARTIFACTS:-$out/crashes-$target}; fi
mkdir -p "$artifacts"
dirs=("$work/corpus")
for d in "tests/fuzz/regressions/$target" "tests/fuzz/corpus/$target"; do [ -d "$d" ] && dirs+=("$d"); done
status=0
# 2 GB and 10 s per input: past either is a finding (a bomb, a hang), not a slow machine.
"$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${dirs[@]}" \
  >"$work/log" 2>&1 || status=$?
runs=$(grep -E "^stat::number_of_executed_units" "$work/log" | awk '{print $2}')
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log" >&2
  echo "fuzz $target: FAILED (libFuzzer exit $status); the input is in $artifacts/ (keep it in tests/fuzz/regressions/$target/)" >&2
  exit "$status"
fi
echo "fuzz $target: ${runs:-?} inputs in ${secs} s, no crash"
