#!/usr/bin/env python3
"""Drafts the routes of the level table.

    tools/levelgen/levelplan.py [content-dir]

Walks the street graph of tools/levelgen/city.py once per level (seeded by the level number, so
the draft is always the same) and writes the route, stops, nitro pickup, district and ambient traffic of
every level into <content>/levels/levels.json, keeping any other member a level already has there
(objective texts, missions, hand-set values). The difficulty curve lives here: routes grow from
about 400 m to 1.3 km, stops from 2 to 8, ambient traffic from 1 to 12 cars, and the districts take turns
so that consecutive levels start on different streets. The time of day (morning, noon, dusk, night)
follows the curve too, and some plain levels are wet ("rain"); a hand-set value in the table stays.
"""
import json
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(__file__))
import city as C  # noqa: E402

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content")
LEVELS = 55
ORDER = ["downtown", "residential", "harbour", "hill", "park"]
CLEAR = 30.0       # m a stop keeps from any junction, bend or the route's ends
STOP_GAP = 60.0    # m between stops
MISSION_KEYS = ("kind", "traffic", "hotel")
TIMES = ["morning", "noon", "dusk", "night"]


def atmosphere(lv):
    """Time of day and weather: the day wears on as the levels get harder (odd levels a little
    ahead, so neighbours differ near the changes), and every fifth plain level from level 9 is wet."""
    n = lv["number"]
    time = TIMES[min(3, int((n - 1) * 4 / LEVELS + (0.5 if n % 2 else 0)))]
    rain = n >= 9 and n % 5 == 4 and not any(k in lv for k in MISSION_KEYS)
    return time, rain


def nodes_of_street(axis, value):
    (x0, z0), (x1, z1) = C.CITY_MIN, C.CITY_MAX
    if axis == "x":
        return [(value, z) for z in [z0] + C.STREETS_Z + [z1]]
    return [(x, value) for x in [x0] + C.STREETS_X + [x1]]


def graph():
    """node -> list of (neighbour, polyline from node to neighbour)."""
    g = {}

    def link(a, b, poly):
        g.setdefault(a, []).append((b, poly))
        g.setdefault(b, []).append((a, list(reversed(poly))))

    for sx in C.STREETS_X:
        ns = nodes_of_street("x", sx)
        for a, b in zip(ns, ns[1:]):
            link(a, b, [a, b])
    for sz in C.STREETS_Z:
        ns = nodes_of_street("z", sz)
        for a, b in zip(ns, ns[1:]):
            link(a, b, [a, b])
    hill = [(x, z) for x, z, _ in C.HILL]
    link(hill[0], hill[-1], hill)
    return g


def dead_end(g, n):
    return len(g[n]) < 2


def mid(poly):
    a, b = poly[0], poly[-1]
    if len(poly) > 2:
        return (-150, 300)
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)


def plan(number, g, avoid_street):
    """The first of a few seeded walks that reaches the level's length."""
    target = 330 + 17 * number
    district = ORDER[(number - 1) % len(ORDER)]
    if district == "hill":
        target = max(target, 700)
    best = None
    for attempt in range(40):
        corners, length = walk(g, district, target, avoid_street, random.Random(number * 7919 + attempt))
        if target * 0.9 <= length <= target * 1.35:
            return district, corners
        if best is None or abs(length - target) < abs(best[1] - target):
            best = (corners, length)
    return district, best[0]


def walk(g, district, target, avoid_street, rng):
    # Start edges: a grid piece inside the district (for the hill: a street leading to it).
    starts = []
    for a, outs in sorted(g.items()):
        for b, poly in outs:
            if len(poly) != 2 or dead_end(g, a) or dead_end(g, b) or C.street_of(a, b) in avoid_street:
                continue
            m = mid(poly)
            want = district if district != "hill" else "residential"
            if C.district_at(*m) != want:
                continue
            if district == "hill" and not (b in [(0, 160), (0, 480)] and a[0] >= 0):
                continue
            starts.append((a, b))
    a, b = starts[rng.randrange(len(starts))]
    used = {frozenset((a, b))}
    seg = math.dist(a, b)
    start_off = min(25.0, seg / 4)
    u = ((b[0] - a[0]) / seg, (b[1] - a[1]) / seg)
    start = (a[0] + u[0] * start_off, a[1] + u[1] * start_off)
    pts = [start, b]
    length = seg - start_off
    prev, cur = a, b
    hill_done = district != "hill"
    while True:
        options = []
        for n, poly in g[cur]:
            if n == prev or frozenset((cur, n)) in used or dead_end(g, n):
                continue
            m = mid(poly)
            score = rng.random()
            if C.district_at(*m) == district:
                score += 2
            if len(poly) > 2:
                score += 5 if not hill_done else -10
            if not hill_done and n in [(-70, 160), (-70, 480)]:
                score += 10
            # Gentle preference for turning, so routes wind.
            straight = (n[0] - cur[0]) * (cur[0] - prev[0]) + (n[1] - cur[1]) * (cur[1] - prev[1]) > 0
            if not straight:
                score += 0.6
            options.append((score, n, poly))
        if not options:
            break
        options.sort(key=lambda t: -t[0])
        _, n, poly = options[0]
        used.add(frozenset((cur, n)))
        step = sum(math.dist(p, q) for p, q in zip(poly, poly[1:]))
        if len(poly) > 2:
            hill_done = True
        if length + step >= target and hill_done and len(poly) == 2:
            # End partway along this piece, well before the next junction.
            keep = max(60.0, min(step - 25, target - length + 40))
            v = ((n[0] - cur[0]) / step, (n[1] - cur[1]) / step)
            pts.append((cur[0] + v[0] * keep, cur[1] + v[1] * keep))
            length += keep
            break
        pts += poly[1:]
        length += step
        prev, cur = cur, n
    # Drop straight-through points: the route lists its turns only.
    corners = [pts[0]]
    for p, q in zip(pts[1:], pts[2:]):
        h1, h2 = C.heading(corners[-1], p), C.heading(p, q)
        if abs((h2 - h1 + 540) % 360 - 180) > 1e-6:
            corners.append(p)
    corners.append(pts[-1])
    corners = [[round(x, 3), round(z, 3)] for x, z in corners]
    return corners, length


def valid_spot(corners, s, total, avoid):
    if s < 45 or s > total - 20:
        return False
    if C.on_hill(corners, s):
        return False
    return all(abs(s - j) >= CLEAR for j in avoid)


def place(corners, count):
    total = C.route_length(corners)
    avoid = C.junctions_passed(corners) + C.corner_distances(corners)
    spots = [s for s in range(0, int(total)) if valid_spot(corners, float(s), total, avoid)]
    final = max(spots)
    stops = []
    for k in range(1, count):
        want = final * k / count
        ok = [s for s in spots if all(abs(s - t) >= STOP_GAP for t in stops + [final])]
        if not ok:
            break
        stops.append(min(ok, key=lambda s: abs(s - want)))
    stops = sorted(stops) + [final]
    nitro_ok = [s for s in spots if all(abs(s - t) >= 25 for t in stops)]
    nitro = min(nitro_ok, key=lambda s: abs(s - stops[0] * 0.6)) if nitro_ok else stops[0] - 20
    return [float(s) for s in stops], float(nitro)


def main():
    path = os.path.join(ROOT, "levels", "levels.json")
    table = json.load(open(path))
    old = {lv["number"]: lv for lv in table["levels"]}
    g = graph()
    levels = []
    street = None
    for n in range(1, LEVELS + 1):
        if any(k in old.get(n, {}) for k in MISSION_KEYS):
            # Mission levels are laid out by hand in the table; the next level avoids their street.
            lv = old[n]
            time, rain = atmosphere(lv)
            lv.setdefault("time", time)
            lv.setdefault("rain", rain)
            levels.append(lv)
            street = C.street_of(*lv["route"][:2])
            continue
        avoid = {street}
        if any(k in old.get(n + 1, {}) for k in MISSION_KEYS):
            avoid.add(C.street_of(*old[n + 1]["route"][:2]))
        district, corners = plan(n, g, avoid)
        street = C.street_of(corners[0], corners[1])
        stops, nitro = place(corners, 2 + (n - 1) // 8)
        lv = dict(old.get(n, {}))
        lv.update({"number": n, "district": district, "route": corners, "stops": stops, "nitro": nitro,
                   "ambient": 1 + (n - 1) * 11 // 54})
        lv.pop("objective", None)
        time, rain = atmosphere(lv)
        lv.setdefault("time", time)
        lv.setdefault("rain", rain)
        levels.append(lv)
    table["levels"] = levels
    with open(path, "w") as f:
        json.dump(table, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
