#!/usr/bin/env bash
# Runs one scenario headless in a fresh data folder: run_scenario.sh BINARY CONTENT SCENARIO [flags]
set -euo pipefail
bin=$1 content=$2 scenario=$3
shift 3
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
exec "$bin" --headless --data-dir "$data" --content "$content" --script "$scenario" "$@"
