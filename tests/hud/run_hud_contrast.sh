#!/usr/bin/env bash
# Screenshots of five levels (a passenger level, the fine, the hotel, a stunt course and the free
# mode) in the real window under Xvfb, before and after the objective's OK, and the contrast of
# the objective text, the clock and the route hint in them: run_hud_contrast.sh BINARY CONTENT
set -euo pipefail
bin=$1 content=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
steps=""
checks=()
for level in Level1:2 Level6:2 Level7:2 Level8:2 CityStuntMode:1; do
  scene=${level%%:*} mode=${level##*:}
  steps+="{\"do\": \"set_pref\", \"key\": \"SelectedMode\", \"int\": $mode},
  {\"do\": \"start\", \"scene\": \"$scene\"}, {\"do\": \"wait\", \"seconds\": 0.5},
  {\"do\": \"screenshot\", \"file\": \"$work/$scene-objective.png\"},
  {\"do\": \"key\", \"key\": \"return\"}, {\"do\": \"wait\", \"seconds\": 0.5},
  {\"do\": \"screenshot\", \"file\": \"$work/$scene-drive.png\"},"
  checks+=("$work/$scene-objective.png:objective" "$work/$scene-drive.png:hint")
  # The free mode has no clock.
  [ "$scene" = CityStuntMode ] || checks+=("$work/$scene-drive.png:clock")
done
echo "{\"steps\": [${steps%,}]}" > "$work/shots.json"
xvfb-run -a -s "-screen 0 1280x720x24" "$bin" --content "$content" --data-dir "$work/data" --dt 0.0166 \
  --script "$work/shots.json" > "$work/run.log" 2>&1 || { tail -5 "$work/run.log"; exit 1; }
python3 "$here/hud_contrast.py" "${checks[@]}"
