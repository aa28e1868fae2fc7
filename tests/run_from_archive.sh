#!/usr/bin/env bash
# Packs the content into an Android-style archive and runs a scenario headless from it alone:
# run_from_archive.sh BINARY CONTENT SCENARIO [flags]. The archive lives in a folder of its own,
# away from any content folder, so a reader that went round the content layer finds nothing.
set -euo pipefail
bin=$1 content=$2 scenario=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/package/content_archive.sh" "$content" "$work/busline-assets.zip"
cd "$work"
"$here/run_scenario.sh" "$bin" "$work/busline-assets.zip" "$scenario" "$@"
