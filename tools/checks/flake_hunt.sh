#!/usr/bin/env bash
# Runs the test suite (or part of it) again and again under load and reports every test that ever
# failed, with how often: the project's own flake hunt.
#
#   flake_hunt.sh BUILD_DIR [-n ROUNDS] [--busy] [--cores LIST] [--keep-going] [-- CTEST_ARGS...]
#
#   -n ROUNDS     how many runs of the suite (default 10)
#   --busy        a busy loop on every core the tests may use, for the whole hunt
#   --cores LIST  pin the tests (and the busy loops) to these cores, as taskset -c takes them
#                 (e.g. 0,1 for a two-core machine)
#   CTEST_ARGS    passed to ctest: -L autopilot, -R 'RewardTrace|Stores', -j 4 ...
#
# Each failing round's output is kept in BUILD_DIR/flake-hunt/round-N.log. Exits 1 when any test
# failed in any round.
set -euo pipefail
build=$1
shift
rounds=10 busy=0 cores=""
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) rounds=$2; shift 2 ;;
    --busy) busy=1; shift ;;
    --cores) cores=$2; shift 2 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done

pin=()
if [ -n "$cores" ]; then
  pin=(taskset -c "$cores")
  ncores=$("${pin[@]}" nproc)
else
  ncores=$(nproc)
fi
has_jobs=0
for a in "${ctest_args[@]+"${ctest_args[@]}"}"; do [[ "$a" == -j* ]] && has_jobs=1; done
[ "$has_jobs" = 1 ] || ctest_args+=(-j "$ncores")

out="$build/flake-hunt"
rm -rf "$out"
mkdir -p "$out"

busy_pids=()
stop_busy() { for p in "${busy_pids[@]+"${busy_pids[@]}"}"; do kill "$p" 2>/dev/null || true; done; }
trap stop_busy EXIT
if [ "$busy" = 1 ]; then
  for _ in $(seq "$ncores"); do
    "${pin[@]+"${pin[@]}"}" nice -n 10 bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  echo "flake hunt: $ncores busy loops${cores:+ on cores $cores}"
fi

declare -A fails=()
failed_rounds=0
for r in $(seq "$rounds"); do
  log="$out/round-$r.log"
  start=$(date +%s)
  rc=0
  (cd "$build" && "${pin[@]+"${pin[@]}"}" ctest --output-on-failure --timeout 600 "${ctest_args[@]}") >"$log" 2>&1 || rc=$?
  took=$(( $(date +%s) - start ))
  # ctest lists each failure as "  N - name (Failed)" (or Timeout, SEGFAULT...) after the run.
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p')
  if [ "$rc" -ne 0 ]; then
    failed_rounds=$((failed_rounds + 1))
    [ -n "$names" ] || names="(ctest exited $rc without a failed test: see $log)"
    while IFS= read -r n; do fails["$n"]=$(( ${fails["$n"]:-0} + 1 )); done <<<"$names"
    echo "round $r/$rounds: FAILED in ${took}s: $(echo "$names" | paste -sd ' ')"
  else
    echo "round $r/$rounds: passed in ${took}s"
    rm -f "$log"
  fi
done

echo
if [ "$failed_rounds" -eq 0 ]; then
  echo "flake hunt: $rounds of $rounds rounds passed"
  exit 0
fi
echo "flake hunt: $failed_rounds of $rounds rounds failed; tests that failed (rounds):"
for n in "${!fails[@]}"; do echo "  ${fails[$n]}  $n"; done | sort -rn
echo "logs: $out/"
exit 1
