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
# Binaries are cached in $FUZZ_BUILD (default build/fuzz) and rebuilt when a source changes.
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

mkdir -p "$out"
bin=$out/fuzz_$target
stale=no
if [ ! -x "$bin" ]; then stale=yes
else
  for s in "${sources[@]}"; do [ "$s" -nt "$bin" ] && stale=yes; done
  # A header of ours changed: rebuild (cheap test; the sources are few).
  if [ -n "$(find protocol engine game app -name '*.hpp' -newer "$bin" -print -quit)" ]; then stale=yes; fi
fi
if [ $stale = yes ]; then
  echo "fuzz $target: building with clang (ASan, UBSan, libFuzzer)"
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1 -I"$root" "${sources[@]}" "${libs[@]}" -o "$bin.tmp"
  mv "$bin.tmp" "$bin"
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
