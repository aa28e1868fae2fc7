#!/usr/bin/env bash
# Runs one scenario headless in a fresh data folder: run_scenario.sh BINARY CONTENT SCENARIO [flags]
# Each run gets its own D-Bus session and keyring, so scenarios running side by side never share
# the account token, and its own XDG folders, so nothing reads or writes the player's.
# Unless the flags name a settings file, the reward server's address is a loopback port this run
# holds bound and never listens on: requests are refused at once, and none can reach a reward
# server of the player's (127.0.0.1:8787) or of another test.
set -euo pipefail
bin=$1 content=$2 scenario=$3
shift 3
data=$(mktemp -d)
holder=""
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
mkdir -p "$data/xdg/data" "$data/xdg/config" "$data/xdg/cache"
export XDG_DATA_HOME="$data/xdg/data" XDG_CONFIG_HOME="$data/xdg/config" XDG_CACHE_HOME="$data/xdg/cache"

settings=()
if [[ " $* " != *" --settings "* ]]; then
  python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))  # bound, never listening: a connection is refused
with open(sys.argv[1], "w") as f:
    f.write(str(s.getsockname()[1]))
while True:
    time.sleep(3600)' "$data/port" &
  holder=$!
  for _ in $(seq 500); do [ -s "$data/port" ] && break; sleep 0.01; done
  [ -s "$data/port" ] || { echo "run_scenario: no loopback port to hold" >&2; exit 1; }
  if [ -d "$content" ]; then
    cp "$content/settings.toml" "$data/settings.in"
  else  # an archive laid out as an Android package's assets/
    python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = next(n for n in ("assets/settings.toml", "settings.toml") if n in z.namelist())
open(sys.argv[2], "wb").write(z.read(name))' "$content" "$data/settings.in"
  fi
  sed "s|^base_url = .*|base_url = \"http://127.0.0.1:$(cat "$data/port")\"|" "$data/settings.in" >"$data/settings.toml"
  settings=(--settings "$data/settings.toml")
fi

export BUSLINE_BIN="$bin" BUSLINE_CONTENT="$content" BUSLINE_SCENARIO="$scenario" BUSLINE_DATA="$data/game"
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  dbus-run-session -- bash -c '
    printf "busline-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    exec "$BUSLINE_BIN" --headless --data-dir "$BUSLINE_DATA" --content "$BUSLINE_CONTENT" --script "$BUSLINE_SCENARIO" "$@"' _ "${settings[@]+"${settings[@]}"}" "$@"
else
  "$bin" --headless --data-dir "$data/game" --content "$content" --script "$scenario" "${settings[@]+"${settings[@]}"}" "$@"
fi
