"""Scene objects for the city missions: stoppable traffic, car holders, the traffic fine on foot,
checkpoints, knock-over barriers and the hotel valet handover.

levelgen.py calls into this module in three places:

  bus_parts(n) -> (components, children)
      added to every bus under "Cars": the "sitcar" body box the mission volumes look for, the
      "checkpoint" nose box the checkpoint gates look for, the camera pivot "com", the marker
      "playerPos" where the driver stands after leaving the bus, and BreakBarriersScript.

  mission_objects(spec, lane, point_at) -> list of root scene objects
      for a level entry that has a "traffic" and/or "hotel" key (see below). `lane` is the bus
      route's left-lane polyline [(x, z), ...], `point_at(s)` returns ((x, z), yaw) of the street
      centre at distance s along the route (levelgen.point_at bound to the route's corners).

  has_missions(spec) -> bool

  prefabs() -> {file name: object}
      the prefab library levelgen writes to content/prefabs/ (traffic cars by style, the
      stoppable car, the car holder, the checkpoint gate, the barrier row); the scenes use them.

  base_overrides(spec) -> dict
      overrides of the level_base prefab for a mission level (the HUD hint, the complete text).

Level entry keys (levels.json), all distances in metres along the bus route:

  "traffic": {
      "stopCar": 90,                 where the stoppable car starts, ahead of the bus in its lane
      "stopCarSpeed": 4,             m/s
      "checkpoints": [40, 70],       checkpoint gates with their guide arrows
      "barriers": 55,                a row of knock-over barriers across the lane (optional)
      "ambient": 30,                 cars circling the city blocks (0..60), plus car holders with
                                     signals at the junctions they pass
      "danceText": "..."             the dance question's text (optional)
  }
  "hotel": {
      "dropOff": 120,                the hotel's drop-off bay at the kerb
      "finalBay": 260                the valet's final bay
  }

The building blocks, each returning one scene object (a dict in the scene format) and usable on
their own by a level designer:

  traffic_car(name, points, speed, style, color, stoppable=False, hud=...)
      a car on a waypoint path (kinematic, box collider off until EnableTrafficColliders), with
      spinning wheel hubs (wheelrotation); stoppable cars add TrafficStop, the trigger behind
      the car, the "parking pathParent" pull-over path and the fine spot with its passenger.
  car_holder(name, pos, yaw, signal_offset)      a carsstop volume with a TrafficSignal.
  checkpoint_gate(name, pos, yaw, guide)         a CheckPointScript gate with its guide arrows.
  barrier_row(name, pos, yaw, count)             "barrier"-tagged barriers with CollisionDetection.
  hotel_set(...)                                 drop-off bay, valet spot, cutscene, final bay.
  mission_hud(...)                               the mission canvas: stop-car, exit and enter
                                                 buttons, the walking joystick, the fine, dance,
                                                 hotel and valet dialogs and the two gauges.
  on_foot(...)                                   the walker, the dancer and ExitCarScript.

Deterministic: the same entry always gives the same objects.
"""
import math

BUS_COUNT = 16
LANE = 3.5
INK = [0.13, 0.16, 0.20, 1]
PANEL = [0.96, 0.97, 0.98, 0.94]
ACCENT = [0.20, 0.55, 0.75, 1]
GOOD = [0.30, 0.68, 0.45, 1]
WARN = [0.90, 0.45, 0.35, 1]
# Car shapes as the "car" mesh builds them: (length, width) by style; wheels sit at
# x = +-(w/2 - 0.1), z = +-(len/2 - 0.8), radius 0.33, 0.22 wide.
CAR_SHAPES = [(4.4, 1.8), (3.8, 1.75), (4.8, 1.95), (4.5, 1.8), (5.0, 1.9), (4.7, 1.8)]
WHEEL_R = 0.33

CANVAS = "MissionCanvas"
ONFOOT = "Missions/OnFoot"
WALKER = "Missions/Walker"
HINT = "Level/Canvas/HUD/completeText"  # the HUD's mission hint


def r2(v):
    return [round(float(x), 3) for x in v]


def has_missions(spec):
    return "traffic" in spec or "hotel" in spec


def dialog_paths(spec):
    """The mission canvas's dialogs (the level controller hides the HUD's captions under them)."""
    names = (["FineDialog", "DanceDialog"] if "traffic" in spec else []) + (["HotelDialog", "ValetDialog"] if "hotel" in spec else [])
    return [f"{CANVAS}/{n}" for n in names]


def base_overrides(spec):
    hint = "Stop the car ahead and hand out the fine" if "traffic" in spec else "Drive your guest to the hotel door"
    done = "The fine is handed out." if "traffic" in spec else "The valet parked the bus."
    # A mission level has no last stop to miss: the fail dialog names its own goal.
    why = ("The time ran out before the fine was handed out." if "traffic" in spec
           else "The time ran out before the valet parked the bus.")
    return {"Canvas/HUD/completeText": {"fields": {"Text.text": hint}},
            "Canvas/GameCompleteDialog/Panel/Well": {"fields": {"Text.text": done}},
            "Canvas/GameFailDialog/Panel/Why": {"fields": {"Text.text": why}}}


def to_world(origin, yaw, local):
    r = math.radians(yaw)
    lx, ly, lz = local
    return [origin[0] + lx * math.cos(r) + lz * math.sin(r), ly, origin[1] - lx * math.sin(r) + lz * math.cos(r)]


def left_of(yaw):
    r = math.radians(yaw)
    return (-math.cos(r), math.sin(r))


def mesh(kind, **f):
    d = {"mesh": kind}
    d.update(f)
    return {"type": "MeshRenderer", "fields": d}


def box_collider(size, center, trigger=False, enabled=True):
    c = {"type": "BoxCollider", "fields": {"isTrigger": trigger, "size": r2(size), "center": r2(center)}}
    if not enabled:
        c["enabled"] = False
    return c


def kinematic_body(mass=1000):
    return {"type": "Rigidbody", "fields": {"mass": mass, "isKinematic": True, "useGravity": False}}


def arrow_marker(name, pos, yaw=0, active=True, height=4.0, length=2.5):
    """A floating guide arrow pointing down at a spot."""
    return {"name": name, "active": active, "position": r2(pos), "rotation": [0, round(yaw, 3), 0],
            "children": [{"name": "Arrow", "position": [0, height, 0], "rotation": [90, 0, 0],
                          "components": [mesh("arrow", length=length, emissive=0.7, color=[1, 0.85, 0.3, 1])]}]}


def ground_arrows(name, points, active=True):
    """A guide path of chevrons on the road through `points` [(x, z)], every 6 m."""
    kids = []
    k = 0
    for (ax, az), (bx, bz) in zip(points, points[1:]):
        seg = math.dist((ax, az), (bx, bz))
        yaw = math.degrees(math.atan2(bx - ax, bz - az))
        n = max(1, int(seg // 6))
        for i in range(n):
            t = (i + 0.5) / n
            kids.append({"name": f"A{k}", "position": r2([ax + (bx - ax) * t, 0.05, az + (bz - az) * t]),
                         "rotation": [0, round(yaw, 3), 0],
                         "components": [mesh("arrow", length=2.2, emissive=0.6, color=[1, 0.85, 0.3, 1])]})
            k += 1
    return {"name": name, "active": active, "children": kids}


# ---------------------------------------------------------------- the bus

def bus_parts(n):
    """Components and children every bus gets for the missions (see the module docstring)."""
    comps = [{"type": "BreakBarriersScript", "fields": {}}]
    children = [
        # Inside the body box, so it changes nothing of the bus's shape or mass.
        {"name": "sitcar", "tag": "sitcar", "components": [box_collider([2.4, 2.6, 11.8], [0, 1.8, 0])]},
        {"name": "checkpoint", "tag": "checkpoint", "components": [box_collider([2.2, 1.6, 1.0], [0, 1.8, 5.3])]},
        {"name": "com", "position": [0, 1.5, 0]},
        # Door side, on the pavement, clear of the bay volumes (2.25 m either side of the bus).
        {"name": "playerPos", "position": [-3.4, 0.02, 3.2]},
    ]
    return comps, children


def bus_list(suffix=""):
    return [f"Level/Cars/Bus{n}{suffix}" for n in range(1, BUS_COUNT + 1)]


# ---------------------------------------------------------------- traffic

def wheel_hubs(style):
    L, W = CAR_SHAPES[style % len(CAR_SHAPES)]
    wx, wz = W / 2 - 0.1, L / 2 - 0.8
    hubs = []
    for name, x, z in (("wheelFR", wx, wz), ("wheelFL", -wx, wz), ("wheelRR", wx, -wz), ("wheelRL", -wx, -wz)):
        side = 1 if x > 0 else -1
        # A two-spoke hub cap on the outer face: its turning is what a player sees spin.
        hubs.append({"name": name, "position": r2([x + side * 0.125, WHEEL_R, z]),
                     "components": [mesh("box", width=0.03, height=0.5, depth=0.09, color=[0.85, 0.86, 0.88, 1])],
                     "children": [{"name": "Spoke", "rotation": [90, 0, 0],
                                   "components": [mesh("box", width=0.03, height=0.5, depth=0.09, color=[0.2, 0.2, 0.22, 1])]}]})
    return hubs


def traffic_car(name, points, speed, style, color, stoppable=False, loop=True, hud=CANVAS):
    """A traffic car driving `points` [(x, z)]; stoppable ones carry TrafficStop and the fine spot."""
    L, W = CAR_SHAPES[style % len(CAR_SHAPES)]
    (x0, z0), (x1, z1) = points[0], points[1]
    yaw = math.degrees(math.atan2(x1 - x0, z1 - z0))
    path = "."  # references inside the car are relative: it is a prefab (see prefabs())
    comps = [
        kinematic_body(1200),
        box_collider([W, 1.5, L], [0, 0.75, 0], enabled=False),
        {"type": "PathFollower", "fields": {"points": [r2([x, 0.02, z]) for x, z in points[1:]] + ([r2([x0, 0.02, z0])] if loop else []),
                                            "speed": speed, "loop": loop}},
        {"type": "wheelrotation", "fields": {w: f"./{w}" for w in ("wheelFR", "wheelFL", "wheelRR", "wheelRL")}},
        mesh("car", style=style, colorIndex=color, castShadow=True, spinWheels=False),
    ]
    children = wheel_hubs(style)
    if stoppable:
        comps.append({"type": "TrafficStop", "fields": {
            "stopcarButton": f"{hud}/StopCarButton", "stopcarbuttonimage": f"{hud}/StopCarButton",
            "parkingpath": "./parking pathParent/PullOver", "car": "."}})
        kerb = -(LANE - 0.4)  # car-local x of the kerb on its left
        children += [
            # The bus coming up behind the car: from its rear bumper 7 m back.
            {"name": "StopTrigger", "position": [0, 0, round(-L / 2 - 3.5, 3)],
             "components": [box_collider([2.8, 3, 7], [0, 1.5, 0], trigger=True)]},
            {"name": "parking pathParent", "children": [
                {"name": "PullOver", "active": False, "children": [
                    {"name": f"C{i}", "position": r2([kerb * t, 0.06, 2 + 3 * i]), "rotation": [0, round(-35 + 10 * i, 3), 0],
                     "components": [mesh("arrow", length=2, emissive=0.8, color=[1, 0.55, 0.2, 1])]} for i, t in enumerate((0.3, 0.6, 0.85))]}]},
            # The fine spot on the kerb beside the car: a low slab the walker's feet touch.
            {"name": "FineSpot", "position": r2([kerb - 0.6, 0, 0]),
             "components": [box_collider([2.4, 0.4, 3], [0, 0.2, 0], trigger=True),
                            {"type": "ChallanPositionScript", "fields": {
                                "challandialouge": f"{hud}/FineDialog", "passengercharacter": "./Passenger",
                                "parkingpath": "./FineGuide"}},
                            mesh("parking_bay", width=2.4, length=3, color=[1, 0.8, 0.3, 1])]},
            arrow_marker("FineGuide", r2([kerb - 0.6, 0, 0])),
            {"name": "Passenger", "active": False, "position": r2([kerb + 0.2, 0.02, 0.6]), "rotation": [0, 90, 0],
             "components": [{"type": "Animator", "enabled": False, "fields": {}},
                            mesh("person", skin=2, shirt=4, castShadow=True)]},
        ]
    return {"name": name, "tag": "trafficstop", "position": r2([x0, 0.02, z0]), "rotation": [0, round(yaw, 3), 0],
            "components": comps, "children": children}


def block_loop(xa, xb, za, zb, offset=LANE):
    """The left-lane loop round a city block (streets at xa, xb, za, zb), block on the left."""
    # Southbound on xa, eastbound on za, northbound on xb, westbound on zb: the block is always on
    # the driver's left, so the left lane is the inner one.
    return [(xa + offset, zb - offset), (xa + offset, za + offset), (xb - offset, za + offset), (xb - offset, zb - offset)]


def along_loop(loop, s):
    pts = loop + [loop[0]]
    total = sum(math.dist(a, b) for a, b in zip(pts, pts[1:]))
    s = s % total
    for i, (a, b) in enumerate(zip(pts, pts[1:])):
        seg = math.dist(a, b)
        if s <= seg:
            t = s / seg
            return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t), i
        s -= seg
    return pts[0], 0


def ambient_traffic(count, avoid_x=None):
    """`count` cars circling the blocks, spread evenly; returns (cars, holders)."""
    blocks = [(0, 140, 0, 160), (140, 280, 0, 160), (0, 140, 160, 320), (140, 280, 160, 320),
              (0, 140, 320, 480), (140, 280, 320, 480)]
    cars, holders = [], []
    if count <= 0:
        return cars, holders
    per = [count // len(blocks) + (1 if i < count % len(blocks) else 0) for i in range(len(blocks))]
    k = 0
    for bi, (xa, xb, za, zb) in enumerate(blocks):
        loop = block_loop(xa, xb, za, zb)
        perim = 2 * ((xb - xa) + (zb - za) - 4 * LANE)
        for j in range(per[bi]):
            start, seg = along_loop(loop, perim * j / max(1, per[bi]) + 17 * bi)
            # The loop from the car's place on: its own point first, then the corners after it.
            pts = [start] + loop[seg + 1:] + loop[:seg + 1]
            cars.append(car_instance(f"Car{k}", pts, 7 + (k % 3), k % 6, k % 7))
            k += 1
        # One signal per block loop, on its eastbound street before the junction at xb.
        hx, hz = xb - 14, za + LANE
        holders.append(prefab_instance("missions_car_holder", f"Holder{bi}", (hx, hz), 90,
                                       {"TrafficSignal.offset": float(3 * bi)}))
    return cars, holders


def car_holder(name, pos, yaw, signal_offset=0.0):
    """A car holder on a lane with a signal: red holds the cars that drive in, green lets them go."""
    return {"name": name, "position": r2([pos[0], 0, pos[1]]), "rotation": [0, round(yaw, 3), 0],
            "components": [box_collider([3, 2, 3], [0, 1, 0], trigger=True, enabled=False),
                           {"type": "carsstop", "fields": {}},
                           {"type": "TrafficSignal", "fields": {"holder": ".", "redLamp": "./Pole/Red",
                                                                 "greenLamp": "./Pole/Green", "redSeconds": 5,
                                                                 "greenSeconds": 9, "offset": round(float(signal_offset), 3)}}],
            "children": [{"name": "Pole", "position": [-2.6, 0, 1.5],
                          "components": [mesh("box", width=0.18, height=3.2, depth=0.18, color=[0.25, 0.27, 0.3, 1])],
                          "children": [
                              {"name": "Red", "active": False, "position": [0, 3.0, 0],
                               "components": [{"type": "Glow", "fields": {"color": [1, 0.15, 0.1, 1], "size": 0.9, "brightness": 1.4}}]},
                              {"name": "Green", "position": [0, 2.6, 0],
                               "components": [{"type": "Glow", "fields": {"color": [0.2, 1, 0.35, 1], "size": 0.9, "brightness": 1.4}}]}]}]}


def checkpoint_gate(name, pos, yaw, guide_points):
    posts = [{"name": f"Post{i}", "position": [x, 0, 0],
              "components": [mesh("box", width=0.3, height=4.2, depth=0.3, color=ACCENT)]} for i, x in enumerate((-3.2, 3.2))]
    bar = {"name": "Bar", "position": [0, 4.0, 0], "components": [mesh("box", width=6.7, height=0.5, depth=0.3, color=[1, 1, 1, 1], emissive=0.3)]}
    return {"name": name, "position": r2([pos[0], 0, pos[1]]), "rotation": [0, round(yaw, 3), 0],
            "components": [box_collider([6, 3, 1.5], [0, 1.5, 0], trigger=True),
                           {"type": "CheckPointScript", "fields": {"checkpointpath": "./Guide"}}],
            "children": posts + [bar, dict(ground_arrows("Guide", guide_points), position=[0, 0, 0])]}


def localize(points, pos, yaw):
    """World (x, z) points into a gate's local frame (x, z)."""
    r = math.radians(yaw)
    out = []
    for x, z in points:
        dx, dz = x - pos[0], z - pos[1]
        out.append((dx * math.cos(r) - dz * math.sin(r), dx * math.sin(r) + dz * math.cos(r)))
    return out


def barrier_row(name, pos, yaw, count=4):
    kids = []
    for i in range(count):
        x = (i - (count - 1) / 2) * 1.7
        kids.append({"name": f"Barrier{i}", "tag": "barrier", "position": r2([x, 0, 0]),
                     "components": [{"type": "Rigidbody", "fields": {"mass": 15, "isKinematic": True}},
                                    box_collider([1.5, 1.0, 0.3], [0, 0.5, 0]),
                                    {"type": "CollisionDetection", "fields": {}},
                                    mesh("barrier", length=1.5)]})
    return {"name": name, "position": r2([pos[0], 0, pos[1]]), "rotation": [0, round(yaw, 3), 0], "children": kids}


# ---------------------------------------------------------------- prefabs

def prefab_instance(prefab, name, pos, yaw, fields=None, y=0.0):
    """An instance of one of prefabs() placed at (x, z) facing yaw, with component field overrides."""
    over = {".": {"name": name, "position": r2([pos[0], y, pos[1]]),
                  "rotation": [0, round(yaw, 3), 0]}}
    if fields:
        over["."]["fields"] = fields
    return {"prefab": prefab, "overrides": over}


def _centre(obj):
    obj = dict(obj)
    obj["position"], obj["rotation"] = [0, 0, 0], [0, 0, 0]
    return obj


def prefabs():
    """The prefab library a level designer composes missions from: {file name: root object}.

      missions_car_<style>     a traffic car (style 0..5) on a path: override PathFollower.points,
                               .speed, .loop and MeshRenderer.colorIndex; its collider is off until
                               an EnableTrafficColliders lists it
      missions_stoppable_car   a car the bus can stop, with its trigger, pull-over path, fine spot
                               and passenger (needs the mission canvas and an ExitCarScript)
      missions_car_holder      a car holder under a signal: override TrafficSignal.offset etc.
      missions_checkpoint      a gate with its guide arrows (30 m leading up to it)
      missions_barrier_row     five knock-over barriers
      missions_hotel           the hotel set in its drop-off bay's frame: the bay, the valet's spot,
                               the handover figures and camera, the playable valet, the final bay
                               (override "FinalBay" position and rotation) and the building; it
                               needs the mission canvas, "Missions/Walker" and "Level/MainCamera"
    """
    line = [(0, -1), (0, 1)]
    out = {f"missions_car_{st}": _centre(traffic_car(f"Car{st}", line, 7, st, st)) for st in range(len(CAR_SHAPES))}
    out["missions_stoppable_car"] = _centre(traffic_car("StopCar", line, 4, 0, 2, stoppable=True, loop=False))
    out["missions_car_holder"] = _centre(car_holder("Holder", (0, 0), 0))
    out["missions_checkpoint"] = _centre(checkpoint_gate("Gate", (0, 0), 0, [(0, -30), (0, -3)]))
    out["missions_barrier_row"] = _centre(barrier_row("Barriers", (0, 0), 0, count=5))
    out["missions_hotel"] = hotel_set((0, 0), 0, (0, 130), 0)
    return out


def car_instance(name, points, speed, style, color, stoppable=False, loop=True):
    (x0, z0), (x1, z1) = points[0], points[1]
    yaw = math.degrees(math.atan2(x1 - x0, z1 - z0))
    fields = {"PathFollower.points": [r2([x, 0.02, z]) for x, z in points[1:]] + ([r2([x0, 0.02, z0])] if loop else []),
              "PathFollower.speed": speed, "PathFollower.loop": loop, "MeshRenderer.colorIndex": color}
    return prefab_instance("missions_stoppable_car" if stoppable else f"missions_car_{style % len(CAR_SHAPES)}",
                           name, (x0, z0), yaw, fields, y=0.02)


# ---------------------------------------------------------------- the HUD

def _rect(anchor, pos, size, pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "fields": {"anchorMin": list(anchor), "anchorMax": list(anchor), "pivot": list(pivot),
                                                "anchoredPosition": list(pos), "sizeDelta": list(size)}}


def _stretch():
    return {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}


def _text(t, size=28, color=INK):
    return {"type": "Text", "fields": {"text": t, "fontSize": size, "color": color, "alignment": "MiddleCenter"}}


def _label(name, t, pos, size, font=28, color=INK):
    return {"name": name, "components": [_rect((0.5, 0.5), pos, size), _text(t, font, color)]}


def _button(name, caption, anchor, pos, size, on_click, color=ACCENT, active=False, sprite="button", role=None):
    fields = {"onClick": on_click, "onDown": [], "onUp": []}
    # A dialog's keys: Enter presses the "default" button, Esc the "cancel" one.
    fields.update({"default": {"isDefault": True}, "cancel": {"isCancel": True}}.get(role, {}))
    return {"name": name, "active": active,
            "components": [_rect(anchor, pos, size), {"type": "Image", "fields": {"sprite": sprite, "color": color}},
                           {"type": "Button", "fields": fields}],
            "children": [{"name": "Label", "components": [_stretch(), _text(caption, 28, [1, 1, 1, 1])]}]}


def _touch_only(rect):
    """A control only a finger uses: not drawn while the player is on the keys or a pad."""
    rect["fields"]["touchOnly"] = True
    return rect


def _bind(target, op):
    return {"target": target, "op": op}


def _dialog(name, title, body, buttons, size=(720, 420)):
    kids = [_label("Title", title, (0, -size[1] / 2 + 50), (size[0] - 60, 60), 40),
            {"name": "Body", "components": [_rect((0.5, 0.5), (0, -20), (size[0] - 80, 160)), _text(body, 28)]}]
    kids += buttons
    return {"name": name, "active": False, "components": [_stretch(), {"type": "Image", "fields": {"sprite": "white", "color": [0.05, 0.07, 0.1, 0.5]}}],
            "children": [{"name": "Panel", "components": [_rect((0.5, 0.5), (0, 0), size), {"type": "Image", "fields": {"sprite": "panel", "color": PANEL}}],
                          "children": kids}]}


def _gauge(name, y):
    # The fill is the gauge the bays enable and disable; the holder hides it once parked.
    return {"name": name, "components": [_rect((0.5, 0), (0, y), (420, 36))],
            "children": [{"name": "Fill", "components": [_stretch(), {"type": "Image", "enabled": False, "fields": {
                              "sprite": "white", "color": GOOD, "fillMethod": "Horizontal", "fillAmount": 0}}]}]}


def mission_hud(traffic, hotel, stop_car_target, sit_targets, dance_text):
    """The mission canvas; `stop_car_target` is the object path of a TrafficStop, `sit_targets` the
    PlayerSitInCar objects the enter button reaches (the driver's and the valet's)."""
    kids = []
    if traffic:
        # Enter pulls the car over while the button shows; E gets out of and back into the bus.
        kids.append(_button("StopCarButton", "Stop car", (0.5, 0), (0, 200), (300, 96),
                            [_bind(stop_car_target, "TrafficStop.StopCarClicked")], color=WARN, role="default"))
    kids.append(_button("ExitButton", "Exit bus", (0, 0.5), (120, 40), (200, 84), [_bind(ONFOOT, "ExitCarScript.ExitCarClicked")]))
    kids.append(_button("EnterButton", "Enter bus", (1, 0.5), (-140, 40), (220, 90),
                        [_bind(t, "PlayerSitInCar.EnterButtonClicked") for t in sit_targets], color=GOOD))
    kids.append({"name": "WalkJoystick", "active": False,
                 "components": [_touch_only(_rect((0, 1), (170, -170), (300, 300))), {"type": "Image", "fields": {"sprite": "circle", "color": [1, 1, 1, 0.25]}},
                                {"type": "VirtualJoystick", "fields": {"radius": 80}}],
                 "children": [{"name": "Knob", "components": [_rect((0.5, 0.5), (0, 0), (110, 110)),
                                                              {"type": "Image", "fields": {"sprite": "circle", "color": [1, 1, 1, 0.7], "raycastTarget": False}}]}]})
    if traffic:
        kids.append(_dialog("FineDialog", "Traffic fine", "The driver ran the lane. Hand over the fine?",
                            [_button("OK", "OK", (0.5, 0.5), (0, 140), (260, 84), [_bind(ONFOOT, "ExitCarScript.OkButtonclicked")], color=GOOD, active=True, role="default")]))
        kids.append(_dialog("DanceDialog", "Well done!", dance_text,
                            [_button("Yes", "Yes", (0.5, 0.5), (-150, 140), (240, 84), [_bind(ONFOOT, "ExitCarScript.DanceDialogYesButtonClicked")], color=GOOD, active=True, role="default"),
                             _button("No", "No", (0.5, 0.5), (150, 140), (240, 84), [_bind(ONFOOT, "ExitCarScript.DanceDialogNoButtonClicked")],
                                     color=[0.45, 0.5, 0.58, 1], active=True, role="cancel")]))
    if hotel:
        kids.append(_gauge("HotelGauge", 220))
        kids.append(_gauge("FinalGauge", 220))
        kids.append(_dialog("HotelDialog", "At the hotel", "Your guest is here. Get out and hand the keys to the valet.",
                            [_button("OK", "OK", (0.5, 0.5), (0, 140), (260, 84), [_bind("Hotel/DropOff", "HotelParkingScript.OKhotelparkingobjectivedialougeclicked")],
                                     color=GOOD, active=True, role="default")]))
        kids.append(_dialog("ValetDialog", "The valet", "Hand over the keys? The valet parks the bus.",
                            [_button("OK", "OK", (0.5, 0.5), (0, 140), (260, 84), [_bind("Hotel/ValetSpot", "ParkingboyScript.parkingboyokbuttonclicked")],
                                     color=GOOD, active=True, role="default")]))
    return {"name": CANVAS, "components": [{"type": "Canvas", "fields": {"sortingOrder": 2}}], "children": kids}


# ---------------------------------------------------------------- on foot

def walker(name, tag, pos, skin, shirt, with_harry=False, active=False, path=None):
    path = path or f"Missions/{name}"
    figure_children = []
    if with_harry:
        # Harry: the fine book in the driver's hand; it stays in the world when the figure goes.
        figure_children.append({"name": "Harry", "position": [0.35, 1.0, 0.2],
                                "components": [mesh("box", width=0.18, height=0.24, depth=0.05, color=[0.95, 0.95, 0.9, 1])]})
    return {"name": name, "tag": tag, "active": active, "position": r2(pos),
            "components": [kinematic_body(80), box_collider([0.7, 1.8, 0.7], [0, 0.9, 0], trigger=True),
                           {"type": "JoystickWalker", "fields": {"joystick": f"{CANVAS}/WalkJoystick", "speed": 3.2}},
                           # The legs swing while it moves; one 1.7 m stride per cycle of the walk clip.
                           {"type": "WalkAnimation", "fields": {"animator": f"{path}/Figure", "strideLength": 1.7, "walkSpeed": 0.3}}],
            "children": [
                {"name": "Figure", "components": [{"type": "Animator", "fields": {}}, mesh("person", skin=skin, shirt=shirt, castShadow=True)],
                 "children": figure_children},
                {"name": "com", "position": [0, 1.4, 0]},
                # Lifted clear of the ground so only the bus (and what stands around) is felt.
                {"name": "SitVolume", "components": [box_collider([5, 2, 6], [0, 1.5, 0], trigger=True),
                                                     {"type": "PlayerSitInCar", "fields": {
                                                         "carCom": bus_list("/com"), "player": path,
                                                         "enterCarButton": f"{CANVAS}/EnterButton",
                                                         "joystick": f"{CANVAS}/WalkJoystick", "exitButton": f"{CANVAS}/ExitButton"}}]},
            ]}


def on_foot(traffic, tag):
    objs = [walker("Walker", tag, (0, 0, 0), 1, 0, with_harry=True)]
    fields = {"playerPos": bus_list("/playerPos"), "player": WALKER, "joystick": f"{CANVAS}/WalkJoystick",
              "carKinematic": bus_list(), "playerCom": f"{WALKER}/com", "exitCarButton": f"{CANVAS}/ExitButton",
              "PlayerAnimator": f"{WALKER}/Figure", "MyJoystick": f"{CANVAS}/WalkJoystick",
              "GPsound": "Level/GPSound", "speedmeter": "Level/Canvas/HUD/Speedometer"}
    if traffic:
        objs.append({"name": "Dancer", "active": False,
                     "components": [{"type": "Animator", "fields": {}}, mesh("person", skin=1, shirt=5, castShadow=True)],
                     "children": [{"name": "Cap", "position": [0, 1.78, 0], "components": [mesh("box", width=0.3, height=0.1, depth=0.32, color=[0.1, 0.15, 0.35, 1])]}]})
        objs.append({"name": "DanceMusic", "components": [{"type": "AudioSource", "enabled": False,
                                                           "fields": {"clip": "dance", "loop": True, "playOnAwake": True, "volume": 0.8}}]})
        fields.update({"FakePoliceMan": "Missions/Dancer", "Dancesound": "Missions/DanceMusic", "DanceDialog": f"{CANVAS}/DanceDialog"})
    objs.append({"name": "OnFoot", "components": [{"type": "ExitCarScript", "fields": fields}]})
    return objs


# ---------------------------------------------------------------- the hotel

def hotel_set(drop_pos, drop_yaw, final_pos, final_yaw):
    """Drop-off bay, valet spot, handover cutscene and final bay; positions (x, z) of the bays'
    centres in the lane, yaw of the bus standing in them."""
    lx, lz = left_of(drop_yaw)
    valet = (drop_pos[0] + 6.5 * lx + 3 * math.sin(math.radians(drop_yaw)), drop_pos[1] + 6.5 * lz + 3 * math.cos(math.radians(drop_yaw)))
    hotel_at = (drop_pos[0] + 24 * lx, drop_pos[1] + 24 * lz)
    H = "."  # references inside the set are relative: it is the prefab "missions_hotel"
    # The bays' volumes sit at roof height: the bus's "sitcar" box reaches them, a walker does not.
    bay_box = box_collider([3.2, 1.2, 13], [0, 3.5, 0], trigger=True)
    drop = {"name": "DropOff", "position": r2([drop_pos[0], 0, drop_pos[1]]), "rotation": [0, round(drop_yaw, 3), 0],
            "components": [bay_box, {"type": "HotelParkingScript", "fields": {
                "parkingimage": f"{CANVAS}/HotelGauge/Fill", "car": bus_list(), "parkingimageobject": f"{CANVAS}/HotelGauge",
                "exitcarbutton": f"{CANVAS}/ExitButton", "hotelparkingpath": f"{H}/DropOff/Guide",
                "hotelparkingobjectivedialouge": f"{CANVAS}/HotelDialog", "parkingboypath": f"{H}/ValetGuide",
                "hint": HINT, "parkedHint": "Get out and walk to the valet"}}],
            "children": [{"name": "Marker", "position": [0, 0.03, 0], "components": [mesh("parking_bay", width=4, length=14, color=[1, 0.85, 0.4, 1])]},
                         arrow_marker("Guide", [0, 0, 0], height=5.5, length=3)]}
    vyaw = (drop_yaw + 90) % 360
    valet_spot = {"name": "ValetSpot", "position": r2([valet[0], 0, valet[1]]), "rotation": [0, round(vyaw, 3), 0],
                  "components": [box_collider([2.4, 0.4, 2.4], [0, 0.2, 0], trigger=True, enabled=False),
                                 {"type": "ParkingboyScript", "fields": {
                                     "fakeparkingboy": f"{H}/ValetSpot/Valet", "parkingboyoriginal": f"{H}/PlayableValet",
                                     "myplayer": WALKER, "parkingboydialouge": f"{CANVAS}/ValetDialog",
                                     "parkingboycamerapivot": f"{H}/PlayableValet/com", "parkingboypath": f"{H}/ValetGuide",
                                     "finalparkingpath": f"{H}/FinalBay/parking path", "parkingboyoriginalcom": f"{H}/PlayableValet/com",
                                     "arrow": f"{H}/ValetSpot/Pointer", "parkingcharacters": f"{H}/Handover",
                                     "parkingcamera": f"{H}/HandoverCamera", "maincamerahandle": "Level/MainCamera",
                                     "businessmankey": f"{H}/Handover/Businessman/Key", "valletboykey": f"{H}/Handover/ValetBoy/Key",
                                     "hint": HINT, "valetHint": "Walk the valet to the bus and park it in the blue bay"}},
                                 mesh("parking_bay", width=2.4, length=2.4, color=[0.5, 0.8, 1, 1])],
                  "children": [{"name": "Valet", "position": [0, 0.02, -1.2], "components": [mesh("person", skin=3, shirt=2, castShadow=True)]},
                               arrow_marker("Pointer", [0, 0, 0], active=False, height=3.6, length=2)]}
    key = lambda: {"name": "Key", "active": False, "position": [0.32, 1.05, 0.25],
                   "components": [{"type": "Glow", "fields": {"color": [1, 0.85, 0.25, 1], "size": 0.35, "brightness": 1.6}},
                                  mesh("box", width=0.08, height=0.12, depth=0.03, color=[1, 0.85, 0.25, 1])]}
    cut_at = to_world(valet, vyaw, (0, 0, 0))
    handover = {"name": "Handover", "active": False, "position": r2(cut_at), "rotation": [0, round(vyaw, 3), 0],
                "children": [{"name": "Businessman", "position": [0, 0.02, 0.6], "rotation": [0, 180, 0],
                              "components": [mesh("person", skin=0, shirt=1, castShadow=True)], "children": [key()]},
                             {"name": "ValetBoy", "position": [0, 0.02, -0.6],
                              "components": [mesh("person", skin=3, shirt=2, castShadow=True)], "children": [key()]}]}
    # Three-quarters on to the pair, a little above their heads.
    cam_local = (3.0, 1.9, 2.4)
    cam_pos = to_world(valet, vyaw, cam_local)
    cam_yaw = vyaw + math.degrees(math.atan2(-cam_local[0], -cam_local[2]))
    cam = {"name": "HandoverCamera", "active": False, "position": r2(cam_pos), "rotation": [10, round(cam_yaw % 360, 3), 0],
           "components": [{"type": "Camera", "fields": {"fieldOfView": 45, "depth": 2, "farClipPlane": 300}}]}
    playable = walker("PlayableValet", "Untagged", to_world(valet, vyaw, (0, 0, -1.2)), 3, 2, path=f"{H}/PlayableValet")
    valet_guide = ground_arrows("ValetGuide", [(drop_pos[0] + 2.6 * lx, drop_pos[1] + 2.6 * lz), valet], active=False)
    final = {"name": "FinalBay", "position": r2([final_pos[0], 0, final_pos[1]]), "rotation": [0, round(final_yaw, 3), 0],
             "components": [box_collider([3.2, 1.2, 13], [0, 3.5, 0], trigger=True),
                            {"type": "Hotelfinallparking", "fields": {"parkingimage": f"{CANVAS}/FinalGauge/Fill",
                                                                      "car": bus_list(), "carcom": bus_list("/com")}}],
             "children": [{"name": "Marker", "position": [0, 0.03, 0], "components": [mesh("parking_bay", width=4, length=14, color=[0.5, 0.8, 1, 1])]},
                          dict(arrow_marker("parking path", [0, 0, 0], height=5.5, length=3), active=False)]}
    building = {"name": "HotelBuilding", "position": r2([hotel_at[0], 0, hotel_at[1]]), "rotation": [0, round((drop_yaw + 90) % 360, 3), 0],
                "components": [mesh("hotel", castShadow=False)]}
    return {"name": "Hotel", "children": [drop, valet_spot, handover, cam, playable, valet_guide, final, building]}


# ---------------------------------------------------------------- one level

def mission_objects(spec, lane, point_at):
    traffic = spec.get("traffic")
    hotel = spec.get("hotel")
    objs = []
    start_yaw = math.degrees(math.atan2(lane[1][0] - lane[0][0], lane[1][1] - lane[0][1]))

    def lane_at(s):
        (cx, cz), yaw = point_at(s)
        lx, lz = left_of(yaw)
        return (cx + LANE * lx, cz + LANE * lz), yaw

    sit_targets = [f"{WALKER}/SitVolume"]
    stop_target = None
    if traffic:
        cars, holders = ambient_traffic(int(traffic.get("ambient", 0)))
        s0 = traffic["stopCar"]
        pts = [lane_at(s)[0] for s in range(int(s0), int(s0) + 260, 20)]
        stop = car_instance("StopCar", pts, traffic.get("stopCarSpeed", 4), 0, 2, stoppable=True, loop=False)
        stop_target = "Traffic/StopCar"
        cars = [stop] + cars
        colliders = [f"Traffic/{c['overrides']['.']['name']}" for c in cars]
        objs.append({"name": "Traffic", "children": cars + holders +
                     [{"name": "Colliders", "components": [{"type": "EnableTrafficColliders", "fields": {"trafficCars": colliders}}]}]})
        gates = []
        for i, s in enumerate(traffic.get("checkpoints", [])):
            at, yaw = lane_at(s)
            gates.append(prefab_instance("missions_checkpoint", f"Gate{i + 1}", at, yaw))
        if "barriers" in traffic:
            # Road works along the kerb, beside the lane: knocked over by a bus that strays.
            at, yaw = lane_at(traffic["barriers"])
            kx, kz = left_of(yaw)
            gates.append(prefab_instance("missions_barrier_row", "Barriers", (at[0] + 3.1 * kx, at[1] + 3.1 * kz), (yaw + 90) % 360))
        objs.append({"name": "Checkpoints", "children": gates})
    if hotel:
        drop, dyaw = lane_at(hotel["dropOff"])
        lx, lz = left_of(dyaw)
        drop = (drop[0] + 0.3 * lx, drop[1] + 0.3 * lz)
        fin, fyaw = lane_at(hotel["finalBay"])
        # The set is laid out in the drop-off bay's frame; the final bay moves per level.
        local = localize([fin], drop, dyaw)[0]
        inst = prefab_instance("missions_hotel", "Hotel", drop, dyaw)
        inst["overrides"]["FinalBay"] = {"position": r2([local[0], 0, local[1]]), "rotation": [0, round((fyaw - dyaw) % 360, 3), 0]}
        objs.append(inst)
        sit_targets.append("Hotel/PlayableValet/SitVolume")
    objs.append({"name": "Missions", "children": on_foot(bool(traffic), "parkingboy" if hotel and not traffic else "challan")})
    dance = (traffic or {}).get("danceText", "The fine is paid. Dance with the officer before you drive on?")
    objs.append(mission_hud(bool(traffic), bool(hotel), stop_target, sit_targets, dance))
    return objs
