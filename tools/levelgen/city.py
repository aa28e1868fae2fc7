"""The city the levels drive in: its street grid, districts, the hill road, and the checks a route
must pass to be drivable.

Coordinates: metres, +y up, +z north. Streets are 14 m wide with a 7 m lane each way; traffic keeps
left. The grid's junctions sit at STREETS_X x STREETS_Z; every street runs on past the outer
junctions to the city's edge. The hill road leaves the grid at the west ends of the streets at
z = 160 and z = 480 and climbs over the hill west of the residential district.

Districts (each looks and drives differently):
  residential   x <= 140            low houses, gardens, trees; short blocks of quiet streets
  downtown      140 < x < 420, z < 480   towers close to the kerb
  stunt park    140 < x < 420, z > 480   open tarmac with ramps and barriers
  harbour       x >= 420            warehouses, containers and cranes; the quay at the east edge
  hill          west of x = -70     a climbing road with bends, no junctions
"""
import math

STREETS_X = [0, 140, 280, 420, 560]
STREETS_Z = [0, 160, 320, 480, 640]
CITY_MIN = (-70, -70)
CITY_MAX = (630, 710)
ROAD_W = 14.0
LANE = 3.5
PAVE_W = 4.0
KERB_H = 0.15

# The hill road: (x, z, height of the road surface). The ends are the west ends of two grid
# streets at ground level; the bends and the climb sit between them. Bends stay on level ground
# and each straight carries its climb in its middle, so the road never steps at a joint.
HILL = [(-70, 160, 0.0), (-130, 200, 0.0), (-175, 265, 2.0), (-185, 345, 4.5),
        (-165, 420, 2.0), (-120, 465, 0.0), (-70, 480, 0.0)]
HILL_FLAT = 14.0   # m of level road either side of every bend


def r2(v):
    return [round(float(x), 3) for x in v]


def district_at(x, z):
    if x < -70:
        return "hill"
    if x <= 140:
        return "residential"
    if x >= 420:
        return "harbour"
    if z > 480:
        return "park"
    return "downtown"


# ---------------------------------------------------------------- route geometry

def heading(a, b):
    return math.degrees(math.atan2(b[0] - a[0], b[1] - a[1]))  # yaw: 0 = +z, 90 = +x


def left_of(yaw):
    r = math.radians(yaw)
    return (-math.cos(r), math.sin(r))


def lane_path(corners):
    """The left-lane polyline of a route through street corners (any angle)."""
    pts = []
    n = len(corners)
    for i, c in enumerate(corners):
        if i == 0 or i == n - 1:
            yaw = heading(corners[0], corners[1]) if i == 0 else heading(corners[-2], corners[-1])
            lx, lz = left_of(yaw)
            pts.append((c[0] + LANE * lx, c[1] + LANE * lz))
        else:
            l1 = left_of(heading(corners[i - 1], c))
            l2 = left_of(heading(c, corners[i + 1]))
            # Where the two offset lines meet.
            k = LANE / (1 + l1[0] * l2[0] + l1[1] * l2[1])
            pts.append((c[0] + k * (l1[0] + l2[0]), c[1] + k * (l1[1] + l2[1])))
    return pts


def route_length(corners):
    return sum(math.dist(a, b) for a, b in zip(corners, corners[1:]))


def point_at(corners, s):
    """Street-centre position and yaw at distance s along the route."""
    for a, b in zip(corners, corners[1:]):
        seg = math.dist(a, b)
        if s <= seg:
            t = s / seg
            return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t), heading(a, b)
        s -= seg
    raise ValueError(f"distance beyond the route: {s}")


def corner_distances(corners):
    out, s = [], 0.0
    for a, b in zip(corners, corners[1:]):
        s += math.dist(a, b)
        out.append(s)
    return out[:-1]


def turn_angles(corners):
    """Degrees turned at each interior corner (0 = straight on)."""
    out = []
    for a, b, c in zip(corners, corners[1:], corners[2:]):
        d = (heading(b, c) - heading(a, b) + 540) % 360 - 180
        out.append(abs(d))
    return out


def hill_segments():
    return [((a[0], a[1]), (b[0], b[1])) for a, b in zip(HILL, HILL[1:])]


def on_grid_street(a, b):
    """Both points on one straight grid street (a street line, inside the city's edge)."""
    (x0, z0), (x1, z1) = CITY_MIN, CITY_MAX
    inside = all(x0 <= p[0] <= x1 and z0 <= p[1] <= z1 for p in (a, b))
    return inside and ((a[0] == b[0] and a[0] in STREETS_X) or (a[1] == b[1] and a[1] in STREETS_Z))


def junctions_passed(corners):
    """Distances along the route of every junction it drives through or turns at."""
    out, s = [], 0.0
    for a, b in zip(corners, corners[1:]):
        seg = math.dist(a, b)
        if on_grid_street(a, b):
            for jx in STREETS_X:
                for jz in STREETS_Z:
                    j = (jx, jz)
                    d = math.dist(a, j)
                    if abs(d + math.dist(j, b) - seg) < 1e-6:
                        out.append(s + d)
        else:
            out += [s, s + seg]
        s += seg
    return sorted(set(round(x, 3) for x in out))


def check_route(number, corners):
    """Raises ValueError naming the level unless every leg runs along a street or the hill road."""
    hill = hill_segments()
    for a, b in zip(corners, corners[1:]):
        a, b = tuple(a), tuple(b)
        if a == b:
            raise ValueError(f"level {number}: the route repeats the point {list(a)}")
        if on_grid_street(a, b):
            continue
        if (a, b) in hill or (b, a) in hill:
            continue
        raise ValueError(f"level {number}: the leg {list(a)} -> {list(b)} follows no street")


def on_hill(corners, s):
    (x, z), _ = point_at(corners, s)
    return x < CITY_MIN[0] + 0.01 - 1e-6


def street_of(a, b):
    """The street a leg runs on, e.g. ('x', 140) for the north-south street at x = 140."""
    if a[0] == b[0] and a[0] in STREETS_X:
        return ("x", a[0])
    if a[1] == b[1] and a[1] in STREETS_Z:
        return ("z", a[1])
    return ("hill", 0)


def grid_edges(corners):
    """The unit street pieces (junction to junction, or junction to the city's edge) a route uses."""
    used = set()
    for a, b in zip(corners, corners[1:]):
        if not on_grid_street(a, b):
            continue
        if a[0] == b[0]:
            cuts = sorted(set([CITY_MIN[1]] + STREETS_Z + [CITY_MAX[1]]))
            lo, hi = sorted((a[1], b[1]))
            for c0, c1 in zip(cuts, cuts[1:]):
                if c1 > lo and c0 < hi:
                    used.add(("x", a[0], c0, c1))
        else:
            cuts = sorted(set([CITY_MIN[0]] + STREETS_X + [CITY_MAX[0]]))
            lo, hi = sorted((a[0], b[0]))
            for c0, c1 in zip(cuts, cuts[1:]):
                if c1 > lo and c0 < hi:
                    used.add(("z", a[1], c0, c1))
    return used


# ---------------------------------------------------------------- building the city

def box_mesh(w, h, d, color, **extra):
    f = {"mesh": "box", "width": w, "height": h, "depth": d, "color": color, "isStatic": True}
    f.update(extra)
    return {"type": "MeshRenderer", "fields": f}


def tree(name, pos, height, seed):
    """A tree whose trunk the bus stops against and the follow camera's cast meets. The collider
    is the trunk's column (the mesh's trunk radius, 0.05 of the height, never under 0.25 m) run up
    through the crown to the tree's top, so the camera's ray from above the roof meets it too."""
    side = round(max(0.5, height * 0.1), 3)
    trunk_h = round(height, 3)
    return {"name": name, "position": r2(pos),
            "components": [{"type": "BoxCollider", "fields": {"size": [side, trunk_h, side], "center": [0, round(trunk_h / 2, 3), 0]}},
                           {"type": "MeshRenderer", "fields": {"mesh": "tree", "height": height, "seed": seed, "isStatic": True}}]}


SIGNAL_JUNCTIONS = [(x, z) for x in STREETS_X[1:4] for z in STREETS_Z[1:4]]


def junction_signal(k, jx, jz):
    """Traffic lights over a main junction: a pole at the south-west corner for the north-south
    traffic and one at the north-east corner for the east-west traffic, each with a red, an amber
    and a green lamp (glows, lit by the JunctionSignal in turn)."""
    def pole(name, corner):
        cx, cz = corner
        toward = (-cx / abs(cx) * 0.32, -cz / abs(cz) * 0.32)   # the lamps face the junction
        lamps = [{"name": colour, "position": r2([toward[0], y, toward[1]]),
                  "components": [{"type": "Glow", "enabled": False, "fields": {"color": rgb, "size": 0.75, "brightness": 1.4}}]}
                 for colour, y, rgb in (("Red", 4.75, [1, 0.12, 0.08, 1]), ("Amber", 4.35, [1, 0.68, 0.1, 1]),
                                        ("Green", 3.95, [0.2, 1, 0.45, 1]))]
        return {"name": name, "position": r2([cx, KERB_H, cz]),
                "components": [{"type": "BoxCollider", "fields": {"size": [0.3, 5.2, 0.3], "center": [0, 2.6, 0]}},
                               box_mesh(0.18, 4.0, 0.18, [0.2, 0.22, 0.25, 1])],
                "children": [{"name": "Housing", "position": [0, 3.7, 0],
                              "components": [box_mesh(0.5, 1.35, 0.5, [0.12, 0.13, 0.15, 1])]}] + lamps}
    # Each pole stands on the kerb before the junction, a few metres back from the corner that a
    # turning bus's rear wheels cut.
    c, back = ROAD_W / 2 + 1.2, ROAD_W / 2 + 4.5
    fields = {"offset": float((k * 4) % 22), "halfWidth": ROAD_W / 2, "stopLine": ROAD_W / 2 + 2}
    for axis, name in (("ns", "NS"), ("ew", "EW")):
        for colour in ("Red", "Amber", "Green"):
            fields[axis + colour] = f"./Signals/Signal_{jx}_{jz}/{name}/{colour}"  # from the city prefab's root
    return {"name": f"Signal_{jx}_{jz}", "position": [jx, 0, jz],
            "components": [{"type": "JunctionSignal", "fields": fields}],
            "children": [pole("NS", (-c, -back)), pole("EW", (back, c))]}


def street_lamp(name, pos):
    """A lamp post on the pavement by a junction: a dark pole and a head whose light (a glow and a
    cone down onto the road, tag NightLight) the level switches on at dusk and at night."""
    pole = box_mesh(0.16, 5.6, 0.16, [0.22, 0.24, 0.27, 1])
    return {"name": name, "position": r2(pos),
            "components": [{"type": "BoxCollider", "fields": {"size": [0.3, 5.6, 0.3], "center": [0, 2.8, 0]}}, pole],
            "children": [{"name": "Head", "position": [0, 5.6, 0],
                          "components": [box_mesh(0.7, 0.18, 0.4, [1, 0.93, 0.75, 1], emissive=0.8)]},
                         {"name": "Light", "tag": "NightLight", "position": [0, 5.4, 0], "rotation": [90, 0, 0],
                          "components": [{"type": "Glow", "enabled": False,
                                          "fields": {"color": [1, 0.85, 0.55, 1], "size": 2.2, "brightness": 0.9}},
                                         {"type": "SpotLight", "enabled": False,
                                          "fields": {"color": [1, 0.85, 0.6, 1], "range": 11, "angle": 120, "intensity": 1.5}}]}]}


def solid(name, pos, size, mesh_fields, rot=0, tag=None):
    comps = [{"type": "BoxCollider", "fields": {"size": r2(size), "center": [0, round(size[1] / 2, 3), 0]}},
             {"type": "MeshRenderer", "fields": dict(mesh_fields, isStatic=True)}]
    o = {"name": name, "position": r2(pos), "components": comps}
    if rot:
        o["rotation"] = [0, round(rot, 3), 0]
    if tag:
        o["tag"] = tag
    return o


def road_piece(name, pos, length, yaw, y=0.01):
    return {"name": name, "position": r2([pos[0], y, pos[1]]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "MeshRenderer", "fields": {"mesh": "road", "length": round(length, 3), "width": ROAD_W, "isStatic": True}}]}


def streets():
    out = []
    (x0, z0), (x1, z1) = CITY_MIN, CITY_MAX
    for sx in STREETS_X:
        cuts = [z0] + STREETS_Z + [z1]
        for a, b in zip(cuts, cuts[1:]):
            a2 = a + (ROAD_W / 2 if a in STREETS_Z else 0)
            b2 = b - (ROAD_W / 2 if b in STREETS_Z else 0)
            if b2 - a2 > 0.5:
                out.append(road_piece(f"RoadNS_{sx}_{a}", (sx, (a2 + b2) / 2), b2 - a2, 0))
    for sz in STREETS_Z:
        cuts = [x0] + STREETS_X + [x1]
        for a, b in zip(cuts, cuts[1:]):
            a2 = a + (ROAD_W / 2 if a in STREETS_X else 0)
            b2 = b - (ROAD_W / 2 if b in STREETS_X else 0)
            if b2 - a2 > 0.5:
                out.append(road_piece(f"RoadEW_{sz}_{a}", ((a2 + b2) / 2, sz), b2 - a2, 90))
    for sx in STREETS_X:
        for sz in STREETS_Z:
            out.append({"name": f"Junction_{sx}_{sz}", "position": [sx, 0.012, sz],
                        "components": [{"type": "MeshRenderer", "fields": {"mesh": "junction_cross", "width": ROAD_W, "isStatic": True}}]})
    return out


def hill_road():
    """The hill: every straight is three slabs (level, climbing, level) with the road on top; a
    level slab at every bend fills the corner between the two straights."""
    earth = [0.50, 0.60, 0.40, 1]
    out = []
    base = 2.0  # slabs reach this far below ground so a climbing one never floats
    k = 0

    def slab(p, q, ya, yb, w):
        nonlocal k
        length = math.dist(p, q)
        yaw = heading(p, q)
        pitch = -math.degrees(math.atan2(yb - ya, length))
        mid = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
        top = (ya + yb) / 2
        h = top + base
        # The slab's origin is the middle of its bottom face: place it so the top face's middle
        # is the road's middle (pitch turns the slab's up axis towards -z when it climbs).
        pr, yr = math.radians(pitch), math.radians(yaw)
        back = h * math.sin(pr)
        pos = [mid[0] - back * math.sin(yr), top - h * math.cos(pr), mid[1] - back * math.cos(yr)]
        obj = {"name": f"Hill{k}", "tag": "road", "position": r2(pos),
               "rotation": [round(pitch, 3), round(yaw, 3), 0],
               "components": [{"type": "BoxCollider", "fields": {"size": r2([w + 6, h, length]), "center": [0, round(h / 2, 3), 0]}},
                              box_mesh(round(w + 6, 3), round(h, 3), round(length, 3), earth)],
               "children": [{"name": "Road", "position": [0, round(h + 0.01, 3), 0],
                             "components": [{"type": "MeshRenderer", "fields": {"mesh": "road", "length": round(length, 3), "width": ROAD_W, "isStatic": True}}]}]}
        k += 1
        out.append(obj)

    for (ax, az, ay), (bx, bz, by) in zip(HILL, HILL[1:]):
        a, b = (ax, az), (bx, bz)
        seg = math.dist(a, b)
        u = ((b[0] - a[0]) / seg, (b[1] - a[1]) / seg)
        p = (a[0] + u[0] * HILL_FLAT, a[1] + u[1] * HILL_FLAT)
        q = (b[0] - u[0] * HILL_FLAT, b[1] - u[1] * HILL_FLAT)
        slab(a, p, ay, ay, ROAD_W)
        slab(p, q, ay, by, ROAD_W)
        slab(q, b, by, by, ROAD_W)
    for i in range(1, len(HILL) - 1):
        x, z, y = HILL[i]
        yaw = (heading(HILL[i - 1], HILL[i]) + heading(HILL[i], HILL[i + 1])) / 2
        r = math.radians(yaw)
        p = (x - math.sin(r) * ROAD_W / 2, z - math.cos(r) * ROAD_W / 2)
        q = (x + math.sin(r) * ROAD_W / 2, z + math.cos(r) * ROAD_W / 2)
        slab(p, q, y, y, ROAD_W)
    # Trees on the hillside, clear of the road.
    trees = []
    t = 0
    for gx in range(-250, -60, 22):
        for gz in range(120, 560, 26):
            if min(_dist_to_hill((gx, gz))) < ROAD_W:
                continue
            if gx > -80:
                continue
            trees.append(tree(f"HillTree{t}", [gx + (t * 7) % 9, 0, gz + (t * 5) % 11], 7 + t % 4, 500 + t))
            t += 1
    return out + trees


def hill_surface(x, z):
    """Height and pitch (degrees, Euler x: negative climbing) of the hill road under (x, z), or None
    off it: level for HILL_FLAT after and before each bend, climbing evenly between."""
    best = None
    for (ax, az, ay), (bx, bz, by) in zip(HILL, HILL[1:]):
        seg = math.dist((ax, az), (bx, bz))
        ux, uz = (bx - ax) / seg, (bz - az) / seg
        t = (x - ax) * ux + (z - az) * uz
        side = abs((x - ax) * uz - (z - az) * ux)
        if t < -ROAD_W / 2 or t > seg + ROAD_W / 2 or side > ROAD_W / 2:
            continue
        climb = seg - 2 * HILL_FLAT
        if t <= HILL_FLAT:
            y, pitch = ay, 0.0
        elif t >= seg - HILL_FLAT:
            y, pitch = by, 0.0
        else:
            y = ay + (by - ay) * (t - HILL_FLAT) / climb
            pitch = -math.degrees(math.atan2(by - ay, climb))
        if best is None or side < best[2]:
            best = (y, pitch, side)
    return None if best is None else (best[0], best[1])


def _dist_to_hill(p):
    out = []
    for a, b in hill_segments():
        ab = (b[0] - a[0], b[1] - a[1])
        t = max(0, min(1, ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1]) / (ab[0] ** 2 + ab[1] ** 2)))
        out.append(math.dist(p, (a[0] + ab[0] * t, a[1] + ab[1] * t)))
    return out


def block_contents(district, ix0, ix1, iz0, iz1, seed):
    """What stands on one block, by district. Returns (objects, next seed)."""
    w, d = ix1 - ix0, iz1 - iz0
    cx, cz = (ix0 + ix1) / 2, (iz0 + iz1) / 2
    objs = []
    k = 0
    if district == "downtown":
        # Towers close to the kerb, two rows facing the streets.
        m = PAVE_W + 3
        bw = 24
        n = max(0, int((d - 2 * m) // (bw + 4)))
        for along in range(n):
            for side in (-1, 1):
                fx = cx + side * (w / 2 - m - 11)
                fz = iz0 + m + bw / 2 + along * (bw + 4)
                floors = 7 + (seed * 5) % 9
                objs.append(solid(f"Tower{k}", [fx, 0, fz], [22, floors * 3, bw],
                                  {"mesh": "building", "floors": floors, "width": 22, "depth": bw, "colorIndex": seed % 3, "seed": seed}))
                seed += 1
                k += 1
    elif district == "residential":
        # Small houses in gardens, trees between them.
        m = PAVE_W + 6
        bw = 14
        n = max(0, int((d - 2 * m) // (bw + 10)))
        for along in range(n):
            for side in (-1, 1):
                fx = cx + side * (w / 2 - m - 7)
                if w < 40:
                    if side > 0:
                        continue
                    fx = cx
                fz = iz0 + m + bw / 2 + along * (bw + 10)
                floors = 1 + seed % 2
                objs.append(solid(f"House{k}", [fx, 0, fz], [12, floors * 3, bw],
                                  {"mesh": "building", "floors": floors, "width": 12, "depth": bw, "colorIndex": 3 + seed % 3, "seed": seed}))
                objs.append(tree(f"Garden{k}", [fx, 0.16, fz + bw / 2 + 5], 5 + seed % 3, seed))
                seed += 1
                k += 1
    elif district == "harbour":
        # Low wide sheds, stacks of containers and a crane or two.
        m = PAVE_W + 5
        sheds = max(1, int((d - 2 * m) // 60))
        for along in range(sheds):
            fz = iz0 + m + 25 + along * 60
            objs.append(solid(f"Shed{k}", [cx - w / 4 + 2, 0, fz], [w / 2 - 12, 9, 48],
                              {"mesh": "box", "width": round(w / 2 - 12, 3), "height": 9, "depth": 48,
                               "color": [0.62, 0.64, 0.66, 1]}))
            k += 1
        palette = [[0.75, 0.28, 0.22, 1], [0.22, 0.45, 0.70, 1], [0.85, 0.65, 0.20, 1], [0.30, 0.58, 0.42, 1]]
        rows = max(1, int((d - 2 * m) // 16))
        for row in range(rows):
            for stack in range((seed + row) % 3 + 1):
                fz = iz0 + m + 8 + row * 16
                objs.append(solid(f"Container{k}", [cx + w / 4 - 4, stack * 2.6, fz], [6, 2.6, 12.2],
                                  {"mesh": "box", "width": 6, "height": 2.6, "depth": 12.2, "color": palette[(seed + row + stack) % 4]}))
                k += 1
            seed += 1
        objs.append({"name": f"Crane{k}", "position": r2([cx + w / 4 - 4, 0, cz]),
                     "components": [box_mesh(1.6, 26, 1.6, [0.90, 0.70, 0.15, 1])],
                     "children": [{"name": "Jib", "position": [0, 25, -8],
                                   "components": [box_mesh(1.2, 1.2, 26, [0.90, 0.70, 0.15, 1])]}]})
    elif district == "park":
        # Open tarmac: ramps and barriers set back from the street.
        objs.append({"name": "Tarmac", "position": r2([cx, 0.16, cz]),
                     "components": [box_mesh(round(w - 2 * PAVE_W, 3), 0.02, round(d - 2 * PAVE_W, 3), [0.36, 0.38, 0.42, 1])]})
        for r in range(2):
            fz = cz + (r - 0.5) * d / 2.5
            objs.append({"name": f"Ramp{k}", "position": r2([cx + (r - 0.5) * w / 3, 0.15, fz]), "rotation": [0, 90 * r, 0],
                         "components": [{"type": "MeshRenderer", "fields": {"mesh": "ramp", "length": 10, "width": 5, "height": 1.8, "isStatic": True}}]})
            k += 1
        for b in range(4):
            objs.append({"name": f"Barrier{k}", "position": r2([ix0 + PAVE_W + 4 + b * (w - 2 * PAVE_W - 8) / 3, 0.15, iz1 - PAVE_W - 3]),
                         "components": [{"type": "MeshRenderer", "fields": {"mesh": "barrier", "length": 4, "isStatic": True}}]})
            k += 1
    return objs, seed


def blocks():
    """Every block between the streets: a pavement slab whose raised edge is the kerb the bus
    feels, and what stands on it."""
    (x0, z0), (x1, z1) = CITY_MIN, CITY_MAX
    xs = [x0 - ROAD_W / 2] + STREETS_X + [x1 + 40]
    zs = [z0 - 50] + STREETS_Z + [z1 + ROAD_W / 2]
    out = []
    seed = 1
    for i, (bx0, bx1) in enumerate(zip(xs, xs[1:])):
        for j, (bz0, bz1) in enumerate(zip(zs, zs[1:])):
            ix0, ix1 = bx0 + ROAD_W / 2, bx1 - ROAD_W / 2
            iz0, iz1 = bz0 + ROAD_W / 2, bz1 - ROAD_W / 2
            w, d = ix1 - ix0, iz1 - iz0
            if w < 4 or d < 4:
                continue
            cx, cz = (ix0 + ix1) / 2, (iz0 + iz1) / 2
            district = district_at(cx, cz)
            pave = {"name": "Pavement", "position": r2([cx, 0, cz]),
                    "components": [{"type": "BoxCollider", "fields": {"size": r2([w, KERB_H, d]), "center": [0, KERB_H / 2, 0]}},
                                   {"type": "MeshRenderer", "fields": {"mesh": "pavement", "width": round(w, 3), "depth": round(d, 3),
                                                                      "height": KERB_H, "isStatic": True}}]}
            blk = [pave]
            stuff, seed = block_contents(district, ix0, ix1, iz0, iz1, seed)
            blk += stuff
            for t, (tx, tz) in enumerate([(ix0 + 2, iz0 + 2), (ix1 - 2, iz0 + 2), (ix0 + 2, iz1 - 2), (ix1 - 2, iz1 - 2)]):
                if district in ("harbour", "park"):
                    break
                blk.append(tree(f"Tree{t}", [tx, KERB_H, tz], 6, seed + t))
            if district != "park" and w > 20 and d > 20:
                # Well back from the corners, clear of a turning bus's rear wheels.
                for t, (lx, lz) in enumerate([(ix0 + 1.2, iz0 + 10), (ix1 - 1.2, iz1 - 10)]):
                    blk.append(street_lamp(f"Lamp{t}", [lx, KERB_H, lz]))
            out.append({"name": f"Block_{i}_{j}", "children": blk})
    return out


def city():
    (x0, z0), (x1, z1) = CITY_MIN, CITY_MAX
    gx0, gx1, gz0, gz1 = x0 - 260, x1 + 160, z0 - 160, z1 + 160
    cx, cz = (gx0 + gx1) / 2, (gz0 + gz1) / 2
    # Meshes are at most 1 km a side: the grass comes in four quarters, the water in two halves.
    half = (gz1 - gz0) / 2
    hw = (gx1 - gx0) / 2
    grass = [{"name": f"Grass{k}", "position": [(k % 2 - 0.5) * hw, -0.06, (k // 2 - 0.5) * half],
              "components": [box_mesh(hw, 0.02, half, [0.55, 0.66, 0.48, 1])]} for k in range(4)]
    water = [{"name": f"Water{k}", "position": [x1 + 100, -0.03, cz + (k - 0.5) * half],
              "components": [box_mesh(140, 0.02, half, [0.25, 0.45, 0.62, 1], emissive=0.05)]} for k in range(2)]
    objs = [{"name": "Ground", "tag": "road", "position": [cx, 0, cz],
             "components": [{"type": "BoxCollider", "fields": {"size": [gx1 - gx0, 1, gz1 - gz0], "center": [0, -0.5, 0]}}],
             # The grass sits a little below the street surface so roads never fight it for pixels.
             "children": grass},
            # The harbour basin beyond the quay at the city's east edge.
            {"name": "Harbour", "children": water},
            {"name": "Streets", "children": streets()},
            {"name": "HillRoad", "children": hill_road()},
            {"name": "Blocks", "children": blocks()},
            {"name": "Signals", "children": [junction_signal(k, x, z) for k, (x, z) in enumerate(SIGNAL_JUNCTIONS)]}]
    return {"name": "City", "children": objs}


def traffic_loops(route_edges, route_junctions):
    """Closed block loops (lane polylines) that share no street piece and no junction with the
    route, so the ambient cars never meet the player's bus."""
    loops = []
    for i, (xa, xb) in enumerate(zip(STREETS_X, STREETS_X[1:])):
        for j, (za, zb) in enumerate(zip(STREETS_Z, STREETS_Z[1:])):
            corners = [(xa, za), (xa, zb), (xb, zb), (xb, za)]
            if any(c in route_junctions for c in corners):
                continue
            edges = {("x", xa, za, zb), ("z", zb, xa, xb), ("x", xb, za, zb), ("z", za, xa, xb)}
            if edges & route_edges:
                continue
            loops.append((i, j, corners))
    return loops


def loop_lane(corners):
    """The left lane around a closed loop of corners."""
    n = len(corners)
    pts = []
    for i in range(n):
        p, c, q = corners[i - 1], corners[i], corners[(i + 1) % n]
        l1, l2 = left_of(heading(p, c)), left_of(heading(c, q))
        k = LANE / (1 + l1[0] * l2[0] + l1[1] * l2[1])
        pts.append((c[0] + k * (l1[0] + l2[0]), c[1] + k * (l1[1] + l2[1])))
    return pts
