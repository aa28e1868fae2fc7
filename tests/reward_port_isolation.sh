#!/usr/bin/env bash
# The suite's reward scenarios never reach the player's reward server: with a listener on
# 127.0.0.1:8787 (the address a player's own server and the shipped settings use), the scenarios
# that sign up and credit points run as CTest runs them, and the listener must see no connection.
#   reward_port_isolation.sh BINARY CONTENT SCENARIO...
# Exits 77 (skipped) when the port is taken already: then a server of the player's is there, and
# the test must not stand in its way.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 content=$2
shift 2
work=$(mktemp -d)
listener=""
cleanup() {
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 -u -c '
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", 8787))
except OSError as e:
    open(sys.argv[1], "w").write("taken")
    sys.exit(0)
s.listen(64)
open(sys.argv[1], "w").write("listening")
log = open(sys.argv[2], "a")
while True:
    c, peer = s.accept()
    log.write("connection from %s:%d\n" % peer)
    log.flush()
    c.close()' "$work/state" "$work/connections" &
listener=$!
for _ in $(seq 500); do [ -s "$work/state" ] && break; sleep 0.01; done
case "$(cat "$work/state" 2>/dev/null)" in
  listening) ;;
  taken) echo "127.0.0.1:8787 is in use (a reward server of the player's?): skipped"; exit 77 ;;
  *) echo "the listener on 127.0.0.1:8787 did not start"; exit 1 ;;
esac
for scenario in "$@"; do
  "$here/run_scenario.sh" "$bin" "$content" "$scenario" >"$work/run.log" 2>&1 || {
    cat "$work/run.log"
    echo "scenario failed: $scenario"
    exit 1
  }
done
touch "$work/connections"
if [ -s "$work/connections" ]; then
  echo "requests reached 127.0.0.1:8787:"
  cat "$work/connections"
  exit 1
fi
echo "no request reached 127.0.0.1:8787 in $# scenarios"
