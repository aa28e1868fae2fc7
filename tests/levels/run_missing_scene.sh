#!/usr/bin/env bash
# Runs a scenario over a copy of the content with one scene removed:
# run_missing_scene.sh BINARY CONTENT SCENE SCENARIO
set -euo pipefail
bin=$1 content=$2 scene=$3 scenario=$4
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$content/." "$copy/"
rm "$copy/scenes/$scene.json"
"$(dirname "$0")/../run_scenario.sh" "$bin" "$copy" "$scenario"
