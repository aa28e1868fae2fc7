#!/usr/bin/env bash
# Runs one scenario headless in a fresh data folder: run_scenario.sh BINARY CONTENT SCENARIO [flags]
# Each run gets its own D-Bus session and keyring, so scenarios running side by side never share
# the account token.
set -euo pipefail
bin=$1 content=$2 scenario=$3
shift 3
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
run() { "$bin" --headless --data-dir "$data/game" --content "$content" --script "$scenario" "$@"; }
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p "$data/xdg"
  export XDG_DATA_HOME="$data/xdg" BUSLINE_BIN="$bin" BUSLINE_CONTENT="$content" BUSLINE_SCENARIO="$scenario" BUSLINE_DATA="$data/game"
  dbus-run-session -- bash -c '
    printf "busline-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    exec "$BUSLINE_BIN" --headless --data-dir "$BUSLINE_DATA" --content "$BUSLINE_CONTENT" --script "$BUSLINE_SCENARIO" "$@"' _ "$@"
else
  run "$@"
fi
