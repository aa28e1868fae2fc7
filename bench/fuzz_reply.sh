#!/usr/bin/env bash
# Fuzzes the reward server's reply reader (game::ServerResponse::read) with libFuzzer for a
# bounded time and fails on the first crash, hang, leak or undefined behaviour.
#
#   bench/fuzz_reply.sh [SECONDS]       default 30; FUZZ_SECONDS in the environment also works
#
# Needs clang++ from Debian (apt-get install clang). ./dev bench runs it when the build copies it
# into <build>/bench/ as bench_fuzz_reply; arguments meant for Google Benchmark are ignored.
set -euo pipefail

secs=${FUZZ_SECONDS:-30}
for a in "$@"; do
  [[ $a =~ ^[0-9]+$ ]] && secs=$a
done

# The source tree: BUSLINE_ROOT, else the nearest folder above this script that holds the game.
root=${BUSLINE_ROOT:-}
if [ -z "$root" ]; then
  d=$(dirname "$(readlink -f "$0")")
  while [ "$d" != / ] && [ ! -f "$d/protocol/reward/records.cpp" ]; do d=$(dirname "$d"); done
  root=$d
fi
if [ ! -f "$root/protocol/reward/records.cpp" ]; then
  echo "fuzz_reply: cannot find the source tree (set BUSLINE_ROOT)" >&2
  exit 2
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz_reply: skipped, clang++ is not installed (apt-get install clang)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/game/reward/fuzz_reply.cpp" "$root/protocol/reward/records.cpp" \
  -o "$work/fuzz_reply"

# Seeds: the replies the server really sends, and a few that a broken one might.
mkdir "$work/corpus"
i=0
for s in '{}' \
  '{"status":"success","statusCode":200,"message":"ok","token":"eyJ0eXAi.abc.def","data":{"score":120,"username":"bob"}}' \
  '{"status":"failed","statusCode":401,"message":"The token is not valid."}' \
  '{"data":{"username":"x","password":"","wallet":"w","memo":"m","score":-1,"point":30,"lastClaimed":0,"sepo":1,"seti":2,"textInfo":"","initPoint":500}}' \
  '{"data":{"score":1.5e3,"username":"\u00e9\ud83d\ude8c"}}' '[{"data":[]}]' '{"a":{"b":{"c":[1,2,{"d":null}]}}}'; do
  printf '%s' "$s" > "$work/corpus/seed$i"
  i=$((i + 1))
done
cat > "$work/json.dict" <<'DICT'
"{"
"}"
"["
"]"
":"
","
"\""
"\\u0000"
"\\ud83d"
"true"
"false"
"null"
"1e400"
"-2147483649"
"2147483648"
"\"status\""
"\"statusCode\""
"\"message\""
"\"token\""
"\"data\""
"\"score\""
"\"username\""
"\"wallet\""
"\"initPoint\""
DICT

echo "fuzz_reply: fuzzing the reply reader for ${secs} s"
# A crashing input is kept (outside the work folder, which goes away) for the report.
artifacts=${FUZZ_ARTIFACTS:-${TMPDIR:-/tmp}/busline-fuzz-reply}
mkdir -p "$artifacts"
status=0
"$work/fuzz_reply" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix="$artifacts/" \
  -dict="$work/json.dict" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1 || status=$?
grep -E "^(Done|stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb))" "$work/log" || true
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log" >&2
  echo "fuzz_reply: FAILED (libFuzzer exit $status); the input is in $artifacts/" >&2
  exit "$status"
fi
echo "fuzz_reply: no crash"
