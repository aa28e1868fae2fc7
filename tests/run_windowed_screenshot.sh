#!/usr/bin/env bash
# Opens the real game window under Xvfb, lets a scenario take a screenshot, and checks the picture
# is a real frame (right size, more than one colour): run_windowed_screenshot.sh BINARY CONTENT SCENE
set -euo pipefail
bin=$1 content=$2 scene=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/shot.json" <<JSON
{"steps": [{"do": "wait", "seconds": 0.5}, {"do": "screenshot", "file": "$work/shot.png"}]}
JSON
xvfb-run -a -s "-screen 0 1280x720x24" "$bin" --content "$content" --data-dir "$work/data" --scene "$scene" \
  --script "$work/shot.json"
python3 - "$work/shot.png" <<'PY'
import sys, struct, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
w, h = struct.unpack('>II', data[16:24])
assert (w, h) == (1280, 720), f'size {w}x{h}'
# Decode the IDAT stream enough to see several distinct pixel rows.
idat = b''.join(data[i+8:i+8+struct.unpack('>I', data[i:i+4])[0]]
                for i in range(8, len(data)) if data[i+4:i+8] == b'IDAT')
raw = zlib.decompress(idat)
rows = len(raw) // h
assert len(set(raw[r*rows+1:(r+1)*rows] for r in range(0, h, 40))) > 1, 'a blank picture'
print(f'screenshot ok: {w}x{h}')
PY
