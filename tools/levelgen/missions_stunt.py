"""Stunt pieces for level scenes: functions that return scene objects (plain dicts for the scene
files), used by tools/levelgen/levelgen.py for numbered stunt levels and by
tools/levelgen/stunt_park.py for the free-roaming "CityStuntMode".

Coordinates: metres, +y up, +z north; yaw in degrees, 0 = facing +z, 90 = facing +x. A piece's
position is the middle of its footprint on the ground unless said otherwise.

Pieces
  ramp(name, x, z, yaw, length, width, height, stunt=True)
        a take-off ramp rising along its yaw from the ground to `height`; the solid slope is one
        tilted box (the drawn wedge is the "ramp" mesh). With `stunt` it carries a stunt volume
        (tag "stunt") over its upper third: driving up it starts the slow-motion jump.
        Keep the slope at or under 10 degrees: the city bus has 0.5 m of ground clearance under a
        2.4 m front overhang, steeper ramps catch its nose.
  kicker(name, x, z, yaw)       a short ramp (10 m, 1.7 m high) for a small hop, with its volume.
  down_ramp(name, x, z, yaw, length, width, height)
        a ramp falling along its yaw from `height` to the ground (a landing or a way off a deck).
  deck(name, x, z, yaw, length, width, height)
        a raised flat platform, its top at `height`.
  stunt_volume(name, x, y, z, yaw, size)
        a bare stunt trigger volume (tag "stunt").
  water(x, z, yaw, length, width), drop(x, z, yaw, length, width), flame_wall(x, z, yaw, width)
        the looks of fail zones; each returns (visual objects, trigger box) for fail_zones().
  fail_zones(zones)
        the one scene object "stuntfailshow" (tag "stuntfail"): a compound trigger made of every
        zone's box, with the zones' visuals as children. The finish switches its collider off, so
        all fail zones of a course go quiet together.
  finish_zone(name, x, z, yaw, barriers=5)
        the finish: a chequered pad with a trigger volume (tag "stuntfinalposition") and a row of
        loose barriers (tag "barrier", kinematic until hit) across its far end.
  write_prefabs(content)
        writes the stock pieces as prefabs: stunt_ramp, stunt_kicker, stunt_down_ramp,
        stunt_deck, stunt_finish (content/prefabs/); the functions above place a stock piece as a
        prefab use and build other sizes in place.
  route(points)
        the "Route" object the autopilot follows: points (x, z) along the course, the last one at
        the finish pad's centre.

The level prefab (levelgen.level_base) is equipped for stunts by equip_level_base(): every bus
gets StuntJumpScript, StuntFailScript and StuntFinalPosition and a camera pivot child
"CameraPivot"; the canvas gets the "complete" caption and the "failed" stamp; the level
controller learns its reset button. stunt_overrides() retitles the dialogs of a stunt scene.

Left to the level data and chosen here: startingdistance 15 m (the level camera's own follow
distance) and enddistance 24 m (what 0.9 s of zooming at 10 m/s adds to it).
"""
import math

STARTING_DISTANCE = 15
END_DISTANCE = 24

RAMP_COLOR = [0.93, 0.62, 0.22, 1]
DECK_COLOR = [0.55, 0.58, 0.62, 1]
WATER_COLOR = [0.18, 0.45, 0.78, 1]
PIT_COLOR = [0.12, 0.10, 0.09, 1]
FLAME_COLOR = [1.0, 0.45, 0.10, 1]
WHITE = [1, 1, 1, 1]


def r3(v):
    return [round(float(x), 3) for x in v]


def _local(x, z, yaw, lx, lz):
    """World (x, z) of a point lx to the right and lz ahead of (x, z) facing yaw."""
    r = math.radians(yaw)
    return x + lx * math.cos(r) + lz * math.sin(r), z - lx * math.sin(r) + lz * math.cos(r)


def _box_mesh(w, h, d, color, emissive=0.0, static=True):
    f = {"mesh": "box", "width": w, "height": h, "depth": d, "color": color, "isStatic": static}
    if emissive:
        f["emissive"] = emissive
    return {"type": "MeshRenderer", "fields": f}


def stunt_volume(name, x, y, z, yaw, size):
    return {"name": name, "tag": "stunt", "position": r3([x, y, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": r3(size)}}]}


def _slope(name, length, height, width):
    """A tilted box whose top face is the slope of a ramp rising along +z from its foot at
    z = -length/2."""
    a = math.atan2(height, length)
    t = 1.0
    along = math.hypot(length, height)
    # Top face through the slope's middle (0, h/2, 0); the box hangs below it along the normal
    # (0, cos a, -sin a). A negative pitch lifts +z.
    cy = height / 2 - t / 2 * math.cos(a)
    cz = t / 2 * math.sin(a)
    return {"name": name, "position": r3([0, cy, cz]), "rotation": [round(-math.degrees(a), 3), 0, 0],
            "components": [{"type": "BoxCollider", "fields": {"size": r3([width, t, along])}}]}


def _use(prefab, name, x, z, yaw):
    """A placed copy of one of the stock prefabs written by write_prefabs()."""
    return {"prefab": prefab, "name": name, "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0]}


def ramp(name, x, z, yaw, length=16, width=8, height=2.8, stunt=True):
    for prefab, dims in STOCK_RAMPS.items():
        if (length, width, height, stunt) == dims:
            return _use(prefab, name, x, z, yaw)
    return _ramp(name, x, z, yaw, length, width, height, stunt)


def _ramp(name, x, z, yaw, length, width, height, stunt):
    children = [_slope("Slope", length, height, width),
                # The back wall: a tall box under the lip, so the ramp is solid from behind too.
                {"name": "Back", "position": r3([0, 0, length / 2 - 0.3]),
                 "components": [{"type": "BoxCollider", "fields": {"size": r3([width, height - 0.1, 0.6]), "center": [0, round((height - 0.1) / 2, 3), 0]}}]}]
    if stunt:
        children.append(stunt_volume("StuntVolume", 0, height + 1.5, length / 3, 0, [width + 2, 4, length / 3]))
    return {"name": name, "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "MeshRenderer", "fields": {"mesh": "ramp", "length": length, "width": width,
                                                               "height": height, "isStatic": True}}],
            "children": children}


def kicker(name, x, z, yaw):
    return ramp(name, x, z, yaw, length=10, width=7, height=1.7)


def down_ramp(name, x, z, yaw, length=16, width=8, height=2.8):
    if (length, width, height) == (16, 8, 2.8):
        return _use("stunt_down_ramp", name, x, z, yaw + 180)
    return _down_ramp(name, x, z, yaw, length, width, height)


def _down_ramp(name, x, z, yaw, length, width, height):
    # A rising ramp turned round: its foot faces away from the direction of travel.
    o = _ramp(name, x, z, yaw + 180, length, width, height, stunt=False)
    o["children"] = [c for c in o["children"] if c["name"] != "Back"]
    return o


def deck(name, x, z, yaw, length, width, height):
    if (length, width, height) == (16, 10, 2.8):
        return _use("stunt_deck", name, x, z, yaw)
    return _deck(name, x, z, yaw, length, width, height)


def _deck(name, x, z, yaw, length, width, height):
    return {"name": name, "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "BoxCollider", "fields": {"size": r3([width, height, length]), "center": [0, round(height / 2, 3), 0]}},
                           _box_mesh(width, height, length, DECK_COLOR)],
            "children": [{"name": "Stripe", "position": r3([0, height + 0.01, 0]),
                          "components": [_box_mesh(0.4, 0.02, length, WHITE)]}]}


def _zone_box(x, y, z, yaw, size):
    return {"center": r3([x, y, z]), "yaw": yaw, "size": r3(size)}


def water(x, z, yaw, length, width):
    """A pool whose surface sits just above the ground; the trigger reaches 1.5 m above it."""
    vis = [{"name": "Water", "position": r3([x, 0.03, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [_box_mesh(width, 0.04, length, WATER_COLOR, emissive=0.15)],
            "children": [{"name": f"Ripple{i}", "position": r3([0, 0.03, -length / 2 + length * (i + 0.5) / 4]),
                          "components": [_box_mesh(width * 0.7, 0.01, 0.25, [0.55, 0.75, 0.95, 1], emissive=0.3)]}
                         for i in range(4)]}]
    return vis, _zone_box(x, 0.75, z, yaw, [width, 1.5, length])


def drop(x, z, yaw, length, width):
    """A dark pit floor with warning stripes at its two edges."""
    ex = [(-length / 2, "Near"), (length / 2, "Far")]
    vis = [{"name": "Pit", "position": r3([x, 0.02, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [_box_mesh(width, 0.03, length, PIT_COLOR)],
            "children": [{"name": f"Edge{n}", "position": r3([0, 0.03, ez]),
                          "components": [_box_mesh(width, 0.02, 0.6, [0.95, 0.8, 0.15, 1], emissive=0.2)]} for ez, n in ex]}]
    return vis, _zone_box(x, 0.75, z, yaw, [width, 1.5, length])


def flame_wall(x, z, yaw, width):
    """A row of burning braziers across the way, about 4 m high."""
    flames = []
    n = max(2, int(width // 2))
    for i in range(n):
        lx = -width / 2 + width * (i + 0.5) / n
        flames.append({"name": f"Flame{i}", "position": r3([lx, 0, 0]),
                       "components": [_box_mesh(1.8, 0.8, 1.4, [0.25, 0.22, 0.2, 1])],
                       "children": [{"name": "Fire", "position": [0, 0.8, 0],
                                     "components": [_box_mesh(1.5, 2.6 + 0.6 * (i % 2), 0.9, FLAME_COLOR, emissive=0.9)]},
                                    {"name": "Tip", "position": [0, 3.4 + 0.6 * (i % 2), 0],
                                     "components": [_box_mesh(0.8, 0.9, 0.6, [1, 0.8, 0.25, 1], emissive=1.0),
                                                    {"type": "Glow", "fields": {"color": [1, 0.55, 0.15, 1], "size": 5, "brightness": 1.8}}]}]})
    vis = [{"name": "FlameWall", "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0], "children": flames}]
    return vis, _zone_box(x, 2, z, yaw, [width, 4, 2])


def fail_zones(zones):
    """One object "stuntfailshow" whose compound trigger holds every zone's box."""
    visuals = []
    boxes = []
    for vis, box in zones:
        visuals += vis
        boxes.append(box)
    # A compound's boxes are axis-aligned in the object's frame: turned zones become their
    # bounding boxes (every course here lays its zones square to the axes).
    def aabb(b):
        w, h, d = b["size"]
        r = math.radians(b["yaw"])
        c, s = abs(math.cos(r)), abs(math.sin(r))
        return r3([w * c + d * s, h, w * s + d * c])
    first, rest = boxes[0], boxes[1:]
    fields = {"isTrigger": True, "size": aabb(first), "center": first["center"]}
    if rest:
        fields["compoundCenters"] = [b["center"] for b in rest]
        fields["compoundSizes"] = [aabb(b) for b in rest]
    return {"name": "stuntfailshow", "tag": "stuntfail",
            "components": [{"type": "BoxCollider", "fields": fields}], "children": visuals}


def _barrier(name, x, z, yaw):
    return {"name": name, "tag": "barrier", "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "Rigidbody", "fields": {"mass": 60, "isKinematic": True}},
                           {"type": "BoxCollider", "fields": {"size": [3.6, 1.1, 0.4], "center": [0, 0.55, 0]}},
                           {"type": "MeshRenderer", "fields": {"mesh": "barrier", "length": 3.6}}]}


def finish_zone(name, x, z, yaw, barriers=5):
    if barriers == 5:
        return _use("stunt_finish", name, x, z, yaw)
    return _finish_zone(name, x, z, yaw, barriers)


def _finish_zone(name, x, z, yaw, barriers):
    tiles = []
    for i in range(8):
        for j in range(4):
            if (i + j) % 2:
                continue
            tiles.append({"name": f"Tile{i}_{j}", "position": r3([-7 + 2 * i, 0.025, -3 + 2 * j]),
                          "components": [_box_mesh(2, 0.01, 2, [0.1, 0.1, 0.12, 1])]})
    children = [{"name": "Pad", "position": [0, 0.02, 0], "components": [_box_mesh(16, 0.01, 8, WHITE)]},
                {"name": "Tiles", "children": tiles},
                {"name": "Arch", "position": [0, 0, 0], "children": [
                    {"name": "PostL", "position": [-8.5, 0, 0], "components": [_box_mesh(0.5, 6, 0.5, [0.2, 0.55, 0.75, 1])]},
                    {"name": "PostR", "position": [8.5, 0, 0], "components": [_box_mesh(0.5, 6, 0.5, [0.2, 0.55, 0.75, 1])]},
                    {"name": "Banner", "position": [0, 5.5, 0], "components": [_box_mesh(17.5, 1.2, 0.3, [0.3, 0.68, 0.45, 1], emissive=0.3)]}]}]
    # The trigger covers the pad's first half: the bus is inside well before the barriers.
    children.append({"name": "Trigger", "tag": "stuntfinalposition", "position": [0, 2, 0],
                     "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [16, 4, 8]}}]})
    for i in range(barriers):
        lx = -7.2 + 14.4 * i / max(1, barriers - 1)
        children.append(_barrier(f"Barrier{i}", lx * 0.9, 9, 0))
    return {"name": name, "position": r3([x, 0, z]), "rotation": [0, round(yaw, 3), 0], "children": children}


# The stock pieces, written as prefabs (content/prefabs/<name>.json) and placed by name.
STOCK_RAMPS = {"stunt_ramp": (16, 8, 2.8, True), "stunt_kicker": (10, 7, 1.7, True)}


def stock_prefabs():
    """{prefab name: object} of every stock piece, each at the origin facing +z."""
    out = {name: _ramp(name, 0, 0, 0, *dims) for name, dims in STOCK_RAMPS.items()}
    out["stunt_down_ramp"] = _down_ramp("stunt_down_ramp", 0, 0, 180, 16, 8, 2.8)
    out["stunt_deck"] = _deck("stunt_deck", 0, 0, 0, 16, 10, 2.8)
    out["stunt_finish"] = _finish_zone("stunt_finish", 0, 0, 0, 5)
    for o in out.values():
        # A prefab's own placement is where it is used.
        o.pop("position", None)
        o.pop("rotation", None)
    return out


def write_prefabs(root):
    import json
    import os
    for name, obj in stock_prefabs().items():
        with open(os.path.join(root, "prefabs", name + ".json"), "w") as f:
            json.dump(obj, f, indent=1)
            f.write("\n")


def route(points):
    return {"name": "Route", "children": [{"name": f"P{i}", "position": r3([p[0], 0, p[1]])} for i, p in enumerate(points)]}


# ---------------------------------------------------------------- the level prefab

def _walk(obj, fn, path=""):
    p = f"{path}/{obj.get('name', '')}" if path else obj.get("name", "")
    fn(obj, p)
    for c in obj.get("children", []):
        _walk(c, fn, p)


def equip_level_base(base):
    """Adds what stunt courses need to the level prefab made by levelgen.level_base()."""
    L = base["name"]
    canvas = next(c for c in base["children"] if c["name"] == "Canvas")
    canvas["children"].append({"name": "StuntComplete", "active": False, "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "pivot": [0.5, 0.5],
                                             "anchoredPosition": [0, 190], "sizeDelta": [900, 120]}},
        {"type": "Text", "fields": {"text": "Stunt complete!", "fontSize": 72, "color": [1, 0.85, 0.3, 1], "alignment": "MiddleCenter",
                                    "outlineColor": [0.05, 0.06, 0.08, 0.95]}}]})
    canvas["children"].append({"name": "FailedImage", "components": [
        {"type": "RectTransform", "fields": {"anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5], "pivot": [0.5, 0.5],
                                             "anchoredPosition": [-340, -215], "sizeDelta": [150, 150]}},
        {"type": "Image", "enabled": False, "fields": {"sprite": "close", "color": [0.9, 0.2, 0.15, 0.95], "raycastTarget": False}}]})

    def bus(o, p):
        if o.get("tag") != "Player" or not any(c["type"] == "VehicleController" for c in o.get("components", [])):
            return
        o["components"] += [
            {"type": "StuntJumpScript", "fields": {"car1com": f"{p}/CameraPivot",
                                                   "startingdistance": STARTING_DISTANCE, "enddistance": END_DISTANCE}},
            {"type": "StuntFailScript", "fields": {"failedimage": f"{L}/Canvas/FailedImage"}},
            {"type": "StuntFinalPosition", "fields": {"completeText": f"{L}/Canvas/StuntComplete"}}]
        o["children"].append({"name": "CameraPivot"})

    def controller(o, p):
        for c in o.get("components", []):
            if c["type"] == "GameplayScript":
                c["fields"]["resetbutton"] = f"{L}/Canvas/HUD/ResetButton"

    for child in base["children"]:
        _walk(child, bus, L)
        _walk(child, controller, L)
    return base


def stunt_overrides(title, objective, free_mode_target=None):
    """Prefab overrides that turn the passenger-level dialogs into a stunt course's."""
    over = {
        "Canvas/ObjectiveDialog/Panel/Title": {"fields": {"Text.text": title}},
        "Canvas/ObjectiveDialog/Panel/ObjectiveText": {"fields": {"Text.text": objective}},
        "Canvas/GameCompleteDialog/Panel/Title": {"fields": {"Text.text": "Course complete!"}},
        "Canvas/GameCompleteDialog/Panel/Well": {"fields": {"Text.text": "Every jump landed, the bus is home."}},
        "Canvas/GameFailDialog/Panel/Title": {"fields": {"Text.text": "Stunt failed"}},
        "Canvas/GameFailDialog/Panel/Why": {"fields": {"Text.text": "The bus left the course."}},
        "Canvas/HUD/completeText": {"fields": {"Text.text": "Full speed at the ramps, then on to the finish"}},
        # The finish's caption is the one the controller hides when the complete dialog opens.
        "LevelController": {"fields": {"GameplayScript.completeText": "Level/Canvas/StuntComplete"}},
    }
    if free_mode_target:
        over["Canvas/ObjectiveDialog/Panel/OK"] = {"fields": {"Button.onClick": [
            {"target": free_mode_target, "op": "ObjectiveFreeMode.OkButtonClicked"}]}}
    return over


# ---------------------------------------------------------------- courses

def _point_at(corners, s):
    """Position (x, z) and yaw at distance s along a polyline of corners."""
    for a, b in zip(corners, corners[1:]):
        seg = math.dist(a, b)
        if s <= seg:
            t = s / seg
            return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t), math.degrees(math.atan2(b[0] - a[0], b[1] - a[1]))
        s -= seg
    raise SystemExit(f"distance beyond the course: {s}")


def gap_jump(name, corners, at, fail="drop", gap=12, deck_length=16, height=2.8):
    """A take-off ramp whose lip is `at` metres along the course, a gap of `gap` metres with a fail
    zone in it, a landing deck and a ramp down. Returns (objects, fail zone)."""
    (lx, lz), yaw = _point_at(corners, at)
    def ahead(d):
        return _local(lx, lz, yaw, 0, d)
    objs = [ramp(f"{name}Ramp", *ahead(-8), yaw, 16, 8, height)]
    dx, dz = ahead(gap + deck_length / 2)
    objs.append(deck(f"{name}Deck", dx, dz, yaw, deck_length, 10, height))
    objs.append(down_ramp(f"{name}Down", *ahead(gap + deck_length + 8), yaw, 16, 8, height))
    gx, gz = ahead(gap / 2)
    zone = (water if fail == "water" else drop)(gx, gz, yaw, gap, 10)
    return objs, zone


def course(corners, pieces, finish_at, flame=None):
    """Objects of a stunt course laid along `corners`: pieces are {"piece": "kicker"|"gap", "at": m,
    "fail": "drop"|"water"} with `at` the ramp's lip; the finish pad's centre is `finish_at` metres
    along. `flame`: optional (x, z, yaw, width) of a wall of flame."""
    objs, zones = [], []
    for i, p in enumerate(pieces):
        if p["piece"] == "kicker":
            (x, z), yaw = _point_at(corners, p["at"] - 5)
            objs.append(kicker(f"Kicker{i + 1}", x, z, yaw))
        elif p["piece"] == "gap":
            o, zone = gap_jump(f"Gap{i + 1}", corners, p["at"], p.get("fail", "drop"), p.get("gap", 12))
            objs += o
            zones.append(zone)
        else:
            raise SystemExit(f"unknown stunt piece {p['piece']!r}")
    if flame:
        zones.append(flame_wall(*flame))
    (fx, fz), fyaw = _point_at(corners, finish_at)
    objs.append(finish_zone("Finish", fx, fz, fyaw))
    if zones:
        objs.append(fail_zones(zones))
    # The autopilot's line: the course's corners up to the finish pad's centre.
    pts, s = [corners[0]], 0.0
    for a, b in zip(corners, corners[1:]):
        seg = math.dist(a, b)
        if s + seg >= finish_at:
            break
        pts.append(b)
        s += seg
    pts.append((fx, fz))
    objs.append(route(pts))
    return objs


def stunt_level_scene(spec):
    """A numbered stunt level from its table entry: {"number", "levelTime", "route": corners,
    "pieces": [...], "finish": m, "objective"}. Returns (scene, start pose) as levelgen's
    level_scene does."""
    corners = spec["route"]
    objs = course(corners, spec["pieces"], spec["finish"])
    (sx, sz), yaw = _point_at(corners, 0)
    over = stunt_overrides(f"Level {spec['number']}", spec["objective"])
    over["LevelController"]["fields"]["GameplayScript.LevelTime"] = spec["levelTime"]
    return {"objects": [{"prefab": "level_base", "overrides": over}, {"prefab": "level_city"}] + objs}, (sx, sz, yaw)
