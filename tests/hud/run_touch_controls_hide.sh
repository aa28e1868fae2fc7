#!/usr/bin/env bash
# The touch-only driving controls leave the screen while the player drives with the keys and come
# back on the next touch, in the real window: run_touch_controls_hide.sh BINARY CONTENT
set -euo pipefail
bin=$1 content=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/shots.json" <<JSON
{"steps": [
  {"do": "set_pref", "key": "SelectedMode", "int": 2},
  {"do": "start", "scene": "Level1"}, {"do": "wait", "seconds": 0.5},
  {"do": "click", "op": "ObjectiveDialogScript.OkButtonClicked"}, {"do": "wait", "seconds": 0.3},
  {"do": "screenshot", "file": "$work/touch.png"},
  {"do": "key", "key": "up", "hold": true}, {"do": "wait", "seconds": 0.3},
  {"do": "expect", "field": "VehicleStandardInput.MyRaceInput", "equals": 1},
  {"do": "screenshot", "file": "$work/keys.png"},
  {"do": "key", "key": "up", "hold": false},
  {"do": "pointer", "phase": "down", "x": 640, "y": 300}, {"do": "pointer", "phase": "up", "x": 640, "y": 300},
  {"do": "wait", "seconds": 0.3},
  {"do": "screenshot", "file": "$work/touch_again.png"}
]}
JSON
xvfb-run -a -s "-screen 0 1280x720x24" "$bin" --content "$content" --data-dir "$work/data" --dt 0.0166 \
  --script "$work/shots.json" > "$work/run.log" 2>&1 || { tail -5 "$work/run.log"; exit 1; }
python3 - "$here" "$work" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from hud_contrast import read_png
work = sys.argv[2]
PEDAL = (77, 173, 115)  # the race pedal's green, in the bottom right corner
def pedal_shown(name):
    w, h, bpp, rows = read_png(f"{work}/{name}.png")
    x, y = 1130, 520  # on the pedal's face, clear of its icon
    px = tuple(rows[y][x * bpp:x * bpp + 3])
    return max(abs(a - b) for a, b in zip(px, PEDAL)) <= 30, px
for name, want in (("touch", True), ("keys", False), ("touch_again", True)):
    shown, px = pedal_shown(name)
    print(f"{name}: pedal {'shown' if shown else 'hidden'} (pixel {px})")
    assert shown == want, f"{name}: the pedal should be {'shown' if want else 'hidden'}"
PY
