#!/usr/bin/env python3
"""Measures the contrast of HUD text in screenshots (1280x720) against what is drawn right around
its glyphs, as WCAG counts it: (L_lighter + 0.05) / (L_darker + 0.05) of relative luminance.

    hud_contrast.py SHOT.png:REGION [SHOT.png:REGION ...]

REGION is one of the names below. The glyphs are the pixels within 20 of the text's colour; the
surround is the ring two pixels out from them (past the glyphs' anti-aliased edge), where an
outline or a backing panel is, or else the scene. The worst case counts: for light text the
brightest twentieth of the ring, for dark text the darkest. Prints one line per region and
exits 1 when any is below 4.5:1 or shows no text.
"""
import struct
import sys
import zlib

INK = (33, 41, 51)          # the dark text of panels (0.13, 0.16, 0.20)
WHITE = (255, 255, 255)
REGIONS = {                 # x0, y0, x1, y1 in a 1280x720 shot, and the text colour
    "hint": ((320, 118, 960, 162), WHITE),
    "clock": ((220, 14, 440, 86), INK),
    "objective": ((320, 250, 960, 450), INK),
}


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), f"{path}: 8-bit RGB(A) expected"
            bpp = 3 if ctype == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, bpp, rows


def luminance(rgb):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def measure(path, region):
    (x0, y0, x1, y1), colour = REGIONS[region]
    w, h, bpp, rows = read_png(path)
    assert (w, h) == (1280, 720), f"{path}: {w}x{h}, 1280x720 expected"
    px = lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])
    glyph = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            if max(abs(a - b) for a, b in zip(px(x, y), colour)) <= 20:
                glyph.add((x, y))
    # The text sits inside its box: a patch of the text's colour that reaches the box's edge is
    # the scene (a white window sill, a pale wall), not a glyph, and so is a dot of a few pixels
    # (the smallest glyph part, the dot of an i, is a few pixels across each way).
    seen, kept = set(), set()
    for start in glyph:
        if start in seen:
            continue
        patch, todo = [], [start]
        seen.add(start)
        while todo:
            x, y = todo.pop()
            patch.append((x, y))
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (x + dx, y + dy)
                    if q in glyph and q not in seen:
                        seen.add(q)
                        todo.append(q)
        if len(patch) >= 6 and all(x0 < x < x1 - 1 and y0 < y < y1 - 1 for x, y in patch):
            kept.update(patch)
    glyph = kept
    if len(glyph) < 40:
        return None
    near = {(x + dx, y + dy) for x, y in glyph for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    ring = {(x + dx, y + dy) for x, y in glyph for dx in (-2, 0, 2) for dy in (-2, 0, 2)} - near
    ring = [p for p in ring if x0 <= p[0] < x1 and y0 <= p[1] < y1]
    lum = sorted(luminance(px(*p)) for p in ring)
    text = luminance(colour)
    worst = lum[int(len(lum) * 0.95)] if text > 0.5 else lum[int(len(lum) * 0.05)]
    hi, lo = max(text, worst), min(text, worst)
    return (hi + 0.05) / (lo + 0.05)


def main(args):
    ok = True
    for arg in args:
        path, region = arg.rsplit(":", 1)
        ratio = measure(path, region)
        if ratio is None:
            print(f"{path} {region}: no text found")
            ok = False
            continue
        print(f"{path} {region}: {ratio:.1f}:1")
        ok &= ratio >= 4.5
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
