#!/usr/bin/env bash
# The conventions at the programs' edges, as a shell or a service manager sees them:
#   a command line that cannot be read ends with 2 (both programs), --help and --version with 0;
#   a scene that cannot load is reported on stderr (stdout carries the log);
#   caches go to $XDG_CACHE_HOME/busline, and the cache folder old builds left in the data folder
#   is removed.
# Usage: command_line_conventions.sh GAME SERVER CONTENT
set -uo pipefail
game=$1 server=$2 content=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect_status WANT COMMAND...
expect_status() {
  local want=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* ended with $got, expected $want ($(head -c 200 "$work/err"))"
}
expect_status 2 "$game" --no-such-flag
expect_status 2 "$game" --window banana
expect_status 2 "$game" --dt 7
expect_status 0 "$game" --help
expect_status 0 "$game" --version
expect_status 2 "$server" --no-such-flag
expect_status 2 "$server" --port 99999
expect_status 0 "$server" --version

export XDG_DATA_HOME=$work/xdg/data XDG_CONFIG_HOME=$work/xdg/config XDG_CACHE_HOME=$work/xdg/cache
"$game" --headless --content "$content" --data-dir "$work/data" --scene NoSuchScene >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "a scene that is not in the build ended with $status, expected 1"
grep -q 'NoSuchScene' "$work/err" || fail "the scene-load error is not on stderr: $(cat "$work/err")"
if grep -q 'NoSuchScene' "$work/out"; then fail "the scene-load error went to stdout too"; fi

mkdir -p "$work/data/cache"
echo "left by an old build" >"$work/data/cache/sprites.bin"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x720x24" "$game" --content "$content" --data-dir "$work/data" \
    --scene Splash --frames 20 >"$work/out" 2>"$work/err" || fail "the windowed run failed: $(tail -5 "$work/err")"
  [ -s "$work/xdg/cache/busline/sprites.bin" ] || fail "no sprite atlas in \$XDG_CACHE_HOME/busline"
  [ ! -e "$work/data/cache" ] || fail "the old cache folder in the data folder is still there"
  [ -f "$work/data/prefs.sqlite" ] || fail "the data folder lost the preference store"
else
  echo "command_line_conventions: no xvfb-run, the cache part is not checked"
fi

[ "$failures" -eq 0 ] || exit 1
echo "command_line_conventions: every case as expected"
