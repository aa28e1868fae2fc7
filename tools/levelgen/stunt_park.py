#!/usr/bin/env python3
"""Writes the free-roaming stunt park of mode 1:

    tools/levelgen/stunt_park.py [content-dir]

writes <content>/scenes/CityStuntMode.json. The park is a district of its own beside the city: open
grass crossed by a loop of road, 600 m by 300 m. Along the loop's west side stand a kicker and a
jump over a pool of water (a take-off ramp, the pool, a landing deck and a ramp down); the road
runs on past the north-west corner into a wall of flame; the finish pad with its barriers is on
the east side. Everything off the road is drivable grass, so the player roams freely; the finish
ends the run (the clock is hidden and does not count: the level controller's `check` stays off).

It uses the level prefab (prefabs/level_base.json, written by levelgen.py, equipped for stunts) and
the pieces of missions_stunt.py. Deterministic: the same code always gives the same file.
"""
import json
import math
import os
import sys

import missions_stunt as ms
from city import tree as city_tree

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content")

ROAD_W = 14.0
LOOP = [(0, 0), (0, 600), (300, 600), (300, 0)]   # corners, driven clockwise from the south-west
START = (0, 10, 0.0)                              # x, z, yaw
BUS_COUNT = 16


def r3(v):
    return [round(float(x), 3) for x in v]


PARK = (-150, -120, 450, 760)  # x0, z0, x1, z1 of the grass


def ground():
    x0, z0, x1, z1 = PARK
    return {"name": "Ground", "tag": "road", "position": [(x0 + x1) / 2, 0, (z0 + z1) / 2],
            "components": [{"type": "BoxCollider", "fields": {"size": [x1 - x0, 1, z1 - z0], "center": [0, -0.5, 0]}}],
            "children": [{"name": "Grass", "position": [0, -0.06, 0],
                          "components": [{"type": "MeshRenderer", "fields": {"mesh": "box", "width": x1 - x0, "depth": z1 - z0, "height": 0.02,
                                                                             "color": [0.52, 0.66, 0.44, 1], "isStatic": True}}]}]}


def road(name, a, b):
    (ax, az), (bx, bz) = a, b
    length = math.dist(a, b)
    yaw = math.degrees(math.atan2(bx - ax, bz - az))
    return {"name": name, "position": r3([(ax + bx) / 2, 0.01, (az + bz) / 2]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "MeshRenderer", "fields": {"mesh": "road", "length": round(length, 3), "width": ROAD_W, "isStatic": True}}]}


def fence():
    """A wall round the grass: a bus that roams to the edge stays in the park."""
    x0, z0, x1, z1 = PARK
    sides = [("North", (x0 + x1) / 2, z1, x1 - x0, 0), ("South", (x0 + x1) / 2, z0, x1 - x0, 0),
             ("East", x1, (z0 + z1) / 2, z1 - z0, 90), ("West", x0, (z0 + z1) / 2, z1 - z0, 90)]
    return {"name": "Fence", "children": [
        {"name": n, "position": r3([x, 0, z]), "rotation": [0, yaw, 0],
         "components": [{"type": "BoxCollider", "fields": {"size": [length, 2, 1], "center": [0, 1, 0]}},
                        {"type": "MeshRenderer", "fields": {"mesh": "box", "width": length, "height": 2, "depth": 1,
                                                            "color": [0.85, 0.3, 0.25, 1], "isStatic": True}}]}
        for n, x, z, length, yaw in sides]}


def roads():
    objs = []
    ring = LOOP + [LOOP[0]]
    for i, (a, b) in enumerate(zip(ring, ring[1:])):
        # Straights stop short of the corner tiles.
        d = math.dist(a, b)
        ux, uz = (b[0] - a[0]) / d, (b[1] - a[1]) / d
        h = ROAD_W / 2
        objs.append(road(f"Loop{i}", (a[0] + ux * h, a[1] + uz * h), (b[0] - ux * h, b[1] - uz * h)))
    for i, (cx, cz) in enumerate(LOOP):
        objs.append({"name": f"Corner{i}", "position": r3([cx, 0.012, cz]),
                     "components": [{"type": "MeshRenderer", "fields": {"mesh": "junction_cross", "width": ROAD_W, "isStatic": True}}]})
    # The spur on past the north-west corner, ending in fire.
    objs.append(road("Spur", (0, 600 + ROAD_W / 2), (0, 660)))
    return {"name": "Roads", "children": objs}


def scenery():
    trees = []
    k = 0
    for z in range(40, 600, 45):
        for x in (-22, 22, 278, 322):
            # The city's trees: the trunk stops the bus and the follow camera's cast.
            trees.append(city_tree(f"Tree{k}", [x, 0.0, z + (k % 3) * 6], 5 + k % 3, k))
            k += 1
    # Grandstands facing the jump.
    stands = [{"name": f"Stand{i}", "position": r3([-34, 0, 300 + 40 * i]), "rotation": [0, 90, 0],
               "components": [{"type": "BoxCollider", "fields": {"size": [24, 5, 8], "center": [0, 2.5, 0]}},
                              {"type": "MeshRenderer", "fields": {"mesh": "building", "floors": 2, "width": 24, "depth": 8,
                                                                  "colorIndex": i + 2, "seed": 40 + i, "isStatic": True}}]}
              for i in range(2)]
    return {"name": "Scenery", "children": trees + stands}


def park():
    # The course along the loop: kicker on the west side, then the water jump; the finish on the
    # east side, 150 m after the north-east corner.
    course = ms.course(LOOP + [(300, 0)], [{"piece": "kicker", "at": 200}, {"piece": "gap", "at": 420, "fail": "water"}],
                       finish_at=600 + 300 + 150, flame=(0, 650, 0, 12))
    return course


def scene():
    x, z, yaw = START
    over = ms.stunt_overrides("City Stunt", "Roam the stunt park. Hit the ramps at full speed with nitro, clear the "
                              "water, keep out of the fire, and stop on the finish pad across the park.",
                              free_mode_target="FreeMode")
    over["LevelController"]["fields"]["GameplayScript.LevelTime"] = 600
    for n in range(1, BUS_COUNT + 1):
        over[f"Cars/Bus{n}"] = {"position": r3([x, 0.05, z]), "rotation": [0, yaw, 0]}
    over["MainCamera"] = {"position": r3([x, 5.5, z - 15]), "rotation": [12, yaw, 0]}
    over["CarPositions"] = {"position": r3([x, 0, z]), "rotation": [0, yaw, 0]}
    free = {"name": "FreeMode", "components": [{"type": "ObjectiveFreeMode", "fields": {"ObjectiveDialog": "Level/Canvas/ObjectiveDialog"}}]}
    return {"objects": [{"prefab": "level_base", "overrides": over}, free, ground(), fence(), roads(), scenery()] + park()}


def main():
    ms.write_prefabs(ROOT)
    path = os.path.join(ROOT, "scenes", "CityStuntMode.json")
    with open(path, "w") as f:
        json.dump(scene(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
