#!/usr/bin/env python3
"""Writes the level content from the level table.

    tools/levelgen/levelgen.py [content-dir]

Reads <content>/levels/levels.json and writes
  prefabs/level_base.json   everything every level scene includes: HUD, dialogs, sounds, the 16
                            buses under "Cars", the cameras, the vehicle manager and the controller;
  prefabs/level_city.json   the city the levels drive in: ground, streets, junctions, pavements,
                            buildings and trees;
  scenes/LevelN.json        per level: the prefabs, the route with its ground arrows, the bays with
                            their passengers and walk-end volumes, the door buttons, a nitro pickup.

Coordinates: metres, +y up, +z north. Traffic keeps left, so the bus doors (on the bus's -x side)
face the pavement. The output is deterministic: the same table always gives the same files.
"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from city import (LANE, city, check_route, corner_distances, district_at, grid_edges, heading, hill_surface,  # noqa: E402
                  junctions_passed, lane_path, left_of, loop_lane, on_hill, point_at, r2, route_length,
                  street_of, traffic_loops, turn_angles)
import missions_traffic  # noqa: E402  (city missions: traffic, fines, on foot, hotel)
import missions_stunt  # noqa: E402  stunt pieces and courses (tools/levelgen/missions_stunt.py)

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "content")

BUS_COUNT = 16

# A calm palette (0..1).
INK = [0.13, 0.16, 0.20, 1]
PANEL = [0.96, 0.97, 0.98, 0.94]
ACCENT = [0.20, 0.55, 0.75, 1]
GOOD = [0.30, 0.68, 0.45, 1]
WARN = [0.90, 0.45, 0.35, 1]
SOFT = [1, 1, 1, 0.85]
OUTLINE = [0.05, 0.06, 0.08, 0.95]  # the rim of HUD text that stands over the scene


# ---------------------------------------------------------------- UI helpers

def rect(anchor, pos, size, pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "fields": {"anchorMin": list(anchor), "anchorMax": list(anchor),
                                                  "pivot": list(pivot), "anchoredPosition": list(pos),
                                                  "sizeDelta": list(size)}}


def stretch():
    return {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}


def image(sprite="panel", color=PANEL, **extra):
    f = {"sprite": sprite, "color": color}
    f.update(extra)
    return {"type": "Image", "fields": f}


def text(t, size=28, color=INK, align="MiddleCenter"):
    return {"type": "Text", "fields": {"text": t, "fontSize": size, "color": color, "alignment": align}}


def label(name, t, pos, size, font=28, color=INK, anchor=(0.5, 0.5), align="MiddleCenter", active=True, caption=False):
    # A HUD caption's text starts off: the level controller shows it while the level runs. It
    # stands over the street and the sky, so a dark rim keeps it readable on either.
    txt = text(t, font, color, align)
    if caption:
        txt = dict(txt, enabled=False)
        txt["fields"]["outlineColor"] = OUTLINE
    return {"name": name, "active": active, "components": [rect(anchor, pos, size), txt]}


def binding(target, op, arg=None):
    b = {"target": target, "op": op}
    if arg is not None:
        b["arg"] = arg
    return b


def button(name, caption, anchor, pos, size, on_click=(), on_down=(), on_up=(), sprite="button", color=ACCENT,
           icon=None, active=True, extra_components=(), role=None):
    children = []
    if icon:
        children.append({"name": "Icon", "components": [rect((0.5, 0.5), (0, -10 if caption else 0), (56, 56)),
                                                         image(icon, [1, 1, 1, 1], raycastTarget=False)]})
    if caption:
        children.append({"name": "Label", "components": [stretch() if not icon else rect((0.5, 1), (0, -18), (size[0], 30)),
                                                          text(caption, 24 if icon else 28, [1, 1, 1, 1])]})
    fields = {"onClick": list(on_click), "onDown": list(on_down), "onUp": list(on_up)}
    fields.update(key_roles(role))
    return {"name": name, "active": active,
            "components": [rect(anchor, pos, size), image(sprite, color), {"type": "Button", "fields": fields}]
            + list(extra_components),
            "children": children}


def key_roles(role):
    """Button fields for a dialog's keys: "default" (Enter), "cancel" (Esc) or "both"."""
    return {"default": {"isDefault": True}, "cancel": {"isCancel": True},
            "both": {"isDefault": True, "isCancel": True}}.get(role, {})


def with_children(obj, *extra):
    obj["children"] = obj.get("children", []) + list(extra)
    return obj


def dialog(name, title, body_children, active=False, components=(), size=(760, 520)):
    return {"name": name, "active": active, "components": [stretch(), image("white", [0.05, 0.07, 0.1, 0.55])]
            + list(components),
            # The panel is opaque: nothing of the HUD or the street reads through the dialog's text.
            "children": [{"name": "Panel", "components": [rect((0.5, 0.5), (0, 0), size), image("panel", PANEL[:3] + [1])],
                          "children": [label("Title", title, (0, -size[1] / 2 + 50), (size[0] - 60, 60), 40)]
                          + body_children}]}


# ---------------------------------------------------------------- the level prefab

def bus(n, pose):
    x, z, yaw = pose
    L = "Level"
    return {
        "name": f"Bus{n}", "tag": "Player", "active": False,
        "position": r2([x, 0.05, z]), "rotation": [0, round(yaw, 3), 0],
        "components": [
            {"type": "Rigidbody", "fields": {"mass": 12000, "centerOfMass": [0, 1.1, 0], "angularDrag": 0.1}},
            {"type": "BoxCollider", "fields": {"size": [2.5, 2.8, 12], "center": [0, 1.9, 0]}},
            {"type": "VehicleController", "fields": {}},
            {"type": "VehicleNitro", "fields": {
                "mode": "Acceleration", "value": 6, "maxVelocity": 30, "startLook": 60, "EndLook": 72,
                "nitrobar": f"{L}/Canvas/HUD/nitrobar",
                "Car1AfterBurner1": f"{L}/Cars/Bus{n}/AfterBurner1", "Car1AfterBurner2": f"{L}/Cars/Bus{n}/AfterBurner2"}},
            {"type": "MeshRenderer", "fields": {"mesh": "bus", "number": n, "castShadow": True}},
            {"type": "BusEngineSound", "fields": {
                "engineSound": f"{L}/Cars/Bus{n}/EngineSound", "tyreSound": f"{L}/Cars/Bus{n}/TyreSound",
                "indicatorSound": f"{L}/Cars/Bus{n}/Indicator"}},
        ] + missions_traffic.bus_parts(n)[0],
        "children": missions_traffic.bus_parts(n)[1] + [
            {"name": "body", "children": [
                {"name": "BackLightFlare", "position": [0, 1.2, -6.05],
                 "components": [{"type": "Glow", "enabled": False,
                                 "fields": {"color": [1, 0.15, 0.1, 1], "size": 1.4, "brightness": 1.2}}]}]},
            {"name": "AfterBurner1", "active": False, "position": [0.7, 0.6, -6.2],
             "components": [{"type": "Glow", "fields": {"color": [1, 0.55, 0.15, 1], "size": 1.6, "brightness": 1.5}}]},
            {"name": "AfterBurner2", "active": False, "position": [-0.7, 0.6, -6.2],
             "components": [{"type": "Glow", "fields": {"color": [1, 0.55, 0.15, 1], "size": 1.6, "brightness": 1.5}}]},
            {"name": "EngineSound", "components": [{"type": "AudioSource", "fields": {"clip": "engine", "loop": True}}]},
            {"name": "TyreSound", "components": [{"type": "AudioSource", "fields": {"clip": "squeal", "loop": True, "volume": 0.7}}]},
            {"name": "Indicator", "components": [{"type": "AudioSource", "fields": {"clip": "tick", "volume": 0.5}}]},
            {"name": "Horn", "components": [{"type": "AudioSource", "fields": {"clip": "horn"}}]},
        ] + headlights(6.1, 1.0, 0.9, spot={"range": 50, "angle": 64, "intensity": 3.0, "priority": 1}),
    }


def headlights(front, y, half, spot):
    """Lamps at a vehicle's front (local z = front) and the cone of light they throw on the road;
    dark by day, switched on at dusk and at night by the level's LevelAtmosphere (tag NightLight)."""
    glow = {"type": "Glow", "enabled": False, "fields": {"color": [1, 0.95, 0.8, 1], "size": 0.9, "brightness": 1.3}}
    return [{"name": "Headlights", "tag": "NightLight", "position": [0, y + 0.4, front], "rotation": [6, 0, 0],
             "components": [{"type": "SpotLight", "enabled": False, "fields": spot}]}] + [
        {"name": f"Headlamp{side}", "tag": "NightLight", "position": [x, y, front + 0.05], "components": [glow]}
        for side, x in (("L", -half), ("R", half))]


def hud():
    L = "Level/Canvas/HUD"
    inp = "Level/VehicleManager"
    ctl = "Level/LevelController"
    items = [
        button("LeftButton", "", (0, 1), (110, -120), (160, 160), icon="arrow_left",
               on_down=[binding(inp, "VehicleStandardInput.SetSteerInput", -1)],
               on_up=[binding(inp, "VehicleStandardInput.SetSteerInput", 0)]),
        button("RightButton", "", (0, 1), (300, -120), (160, 160), icon="arrow_right",
               on_down=[binding(inp, "VehicleStandardInput.SetSteerInput", 1)],
               on_up=[binding(inp, "VehicleStandardInput.SetSteerInput", 0)]),
        {"name": "SteeringWheel", "components": [rect((0, 1), (200, -190), (280, 280)), image("wheel", [1, 1, 1, 0.95]),
                                                  {"type": "SteeringWheel", "fields": {
                                                      "UI_Element": f"{L}/SteeringWheel", "InputController": inp}}]},
        button("RacePedal", "", (1, 1), (-110, -140), (140, 220), icon="pedal_gas", sprite="panel", color=GOOD,
               on_down=[binding(inp, "VehicleStandardInput.SetRaceInput", 1)],
               on_up=[binding(inp, "VehicleStandardInput.SetRaceInput", 0)]),
        button("BrakePedal", "", (1, 1), (-270, -120), (140, 180), icon="pedal_brake", sprite="panel", color=WARN,
               on_down=[binding(inp, "VehicleStandardInput.SetRaceInput", -1)],
               on_up=[binding(inp, "VehicleStandardInput.SetRaceInput", 0)]),
        with_children(button("NitroButton", "", (1, 1), (-420, -110), (120, 120), icon="nitro", sprite="circle", color=[0.95, 0.6, 0.2, 1],
               on_down=[binding(ctl, "GameplayScript.NitroButtonClickedDown")],
               on_up=[binding(ctl, "GameplayScript.NitroButtonClickedUp")]),
               # The flickering flame licks up from the top of the button; its animation runs on
               # the HUD (NitroFlame below), which stays on while the button comes and goes.
               {"name": "Flame", "components": [rect((0.5, 0.5), (0, -78), (72, 110)),
                                                dict(image("flame_1", [1, 0.62, 0.2, 1], raycastTarget=False), enabled=False)]}),
        button("PauseButton", "", (1, 0), (-60, 60), (96, 96), icon="pause", sprite="circle",
               on_click=[binding(ctl, "GameplayScript.pausebuttonclicked"), binding(ctl, "PauseMenuScript.PauseButtonClicked")]),
        button("CameraButton", "", (1, 0), (-170, 60), (96, 96), icon="ring", sprite="circle",
               on_click=[binding("Level/MainCamera", "CameraViewButton.CameraButtonClicked")]),
        # Puts the bus back on its wheels (an arrow up); the level restart beside it is the
        # circular arrow. A house there read as "home" to players and restarted the level.
        button("ResetButton", "", (1, 0), (-280, 60), (96, 96), icon="arrow_up", sprite="circle", color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(inp, "VehicleStandardInput.ResetCar")]),
        button("RestartButton", "", (1, 0), (-390, 60), (96, 96), icon="restart", sprite="circle", color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/RestartButton", "LevelReset.OnPointerClick")],
               extra_components=[{"type": "LevelReset", "fields": {}}]),
        button("HornButton", "Horn", (0, 1), (470, -90), (120, 120), sprite="circle", color=[0.95, 0.78, 0.25, 1],
               on_down=[binding(inp, "BusHorn.HornClicked")]),
    ]
    # The driving controls that serve only a finger step aside while the player is on the keys
    # or a pad (they stay live; the next touch brings them back).
    for b in items:
        if b["name"] in ("LeftButton", "RightButton", "SteeringWheel", "RacePedal", "BrakePedal", "NitroButton"):
            b["components"][0]["fields"]["touchOnly"] = True
    others = [
        # The clock sits beside the speed dial, the hint below the top row: on a 3:2 screen (480x320,
        # 1080 canvas units across) the four round buttons of the top right reach in to x = 642.
        {"name": "timebar", "components": [rect((0, 0), (330, 50), (220, 72)), image("panel", PANEL)],
         "children": [label("TimeText", "0 : 00", (0, 0), (200, 64), 40)]},
        label("completeText", "Follow the arrows to the next stop", (0, 140), (640, 40), 24, [1, 1, 1, 1], anchor=(0.5, 0),
              caption=True),
        # Shown for a few seconds when the bus drives into a junction against a red light.
        {"name": "RedLightCaption", "active": False,
         "components": [rect((0.5, 0.5), (0, -150), (560, 56)), image("panel", [0.55, 0.1, 0.08, 0.88])],
         "children": [label("Text", "Red light! Wait for green at the junctions", (0, 0), (540, 50), 24, [1, 1, 1, 1])]},
        {"name": "Speedometer", "components": [rect((0, 0), (110, 110), (170, 170)), image("circle", [0.1, 0.12, 0.16, 0.8]),
                                               {"type": "SpeedMeter", "fields": {"busSpeedText": f"{L}/Speedometer/SpeedText",
                                                                                 "needle": f"{L}/Speedometer/Needle"}}],
         "children": [
             {"name": "Needle", "components": [rect((0.5, 0.5), (0, 0), (8, 130)), image("white", WARN, raycastTarget=False)]},
             label("SpeedText", "0", (0, 40), (120, 40), 34, [1, 1, 1, 1]),
             label("Unit", "km/h", (0, 70), (120, 24), 18, [1, 1, 1, 0.8])]},
        {"name": "nitrobar", "components": [rect((1, 1), (-420, -22), (150, 16)),
                                            image("white", [0.95, 0.6, 0.2, 1], fillMethod="Horizontal", fillAmount=0)]},
        # The bay gauge sits under the route hint with its caption above it, clear of both.
        {"name": "ParkingGauge", "active": False,
         "components": [rect((0.5, 0), (0, 214), (420, 28)), image("white", GOOD, fillMethod="Horizontal", fillAmount=0)],
         "children": [label("Caption", "Hold the bus in the bay", (0, -34), (420, 30), 22, [1, 1, 1, 1], caption=True)]},
        # Points to the next stop while its bay is out of the picture (NextStopIndicator on the HUD).
        {"name": "StopPointer", "active": False,
         "components": [rect((0.5, 0.5), (0, 0), (96, 96)), image("arrow_up", [1.0, 0.82, 0.2, 0.95], raycastTarget=False)]},
        # Drives the nitro button's flame. A switched-off object's loop would stop for good, so
        # the loop lives here and only the picture sits in the button.
        {"prefab": "effects_nitro_flame",
         "overrides": {".": {"fields": {"FlameAnimation.Flame": f"{L}/NitroButton/Flame"}},
                       "Flame": {"active": False}}},
    ]
    return items, others


# The level's own dialogs; a mission level adds its mission's (missions_traffic.dialog_paths).
BASE_DIALOGS = ["Level/Canvas/ObjectiveDialog", "Level/Canvas/PauseDialog", "Level/Canvas/GameCompleteDialog",
                "Level/Canvas/GameFailDialog", "Level/Canvas/Settings/SettingsPanel"]


def level_base(start_pose):
    L = "Level"
    items, others = hud()
    # The nitro button is not a HUD item: the controller and the nitro switch it by themselves.
    game_buttons = [f"{L}/Canvas/HUD/{b['name']}" for b in items if b["name"] != "NitroButton"]
    pause_panel = [
        button("Resume", "Resume", (0.5, 0.5), (0, -120), (300, 80), role="both",
               on_click=[binding(f"{L}/LevelController", "PauseMenuScript.ResumeButtonClicked")]),
        button("Restart", "Restart", (0.5, 0.5), (-170, -20), (300, 80), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/LevelController", "PauseMenuScript.RestartButtonClicked")]),
        button("Home", "Home", (0.5, 0.5), (170, -20), (300, 80), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/LevelController", "PauseMenuScript.HomeButtonClicked")]),
        label("ControlsCaption", "Controls", (0, 70), (400, 40), 28),
        button("ButtonsOption", "Buttons", (0.5, 0.5), (-170, 160), (300, 80), color=[0.55, 0.62, 0.7, 1],
               on_click=[binding(f"{L}/LevelController", "PauseMenuScript.ButtonsOptionClicked")]),
        button("SteeringOption", "Steering wheel", (0.5, 0.5), (170, 160), (300, 80), color=[0.55, 0.62, 0.7, 1],
               on_click=[binding(f"{L}/LevelController", "PauseMenuScript.SteeringOptionClicked")]),
        {"name": "buttonsTick", "active": False, "components": [rect((0.5, 0.5), (-295, 160), (44, 44)), image("check", GOOD)]},
        {"name": "steeringTick", "active": False, "components": [rect((0.5, 0.5), (45, 160), (44, 44)), image("check", GOOD)]},
    ]
    complete_panel = [
        label("Well", "All passengers are aboard.", (0, -90), (640, 40), 28),
        label("RewardCaption", "Cash earned", (0, -30), (400, 36), 26),
        {"name": "RewardText", "components": [rect((0.5, 0.5), (0, 20), (400, 60)), text("0", 48, GOOD)]},
        # The run's record (game/progress/LevelRecord): its stars, its time against the best.
        label("Stars", "", (0, -142), (400, 56), 48, [0.95, 0.68, 0.2, 1]),
        label("BestTime", "", (0, 70), (640, 30), 24),
        label("NewBest", "New best!", (0, 100), (400, 28), 26, [0.86, 0.4, 0.2, 1], active=False),
        button("Next", "Next level", (0.5, 0.5), (150, 160), (280, 88), color=GOOD, role="default",
               on_click=[binding(f"{L}/Canvas/GameCompleteDialog", "GameCompleteScript.NextButtonClicked")]),
        button("Home", "Home", (0.5, 0.5), (-150, 160), (280, 88), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/Canvas/GameCompleteDialog", "GameCompleteScript.HomeButtonClicked")]),
        button("WatchReplay", "Watch replay", (0.5, 0.5), (0, 232), (280, 48), color=[0.29, 0.35, 0.44, 1],
               on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.WatchReplayClicked")], active=False),
    ]
    fail_panel = [
        label("Why", "The time ran out before the last stop.", (0, -40), (640, 40), 28),
        button("Restart", "Try again", (0.5, 0.5), (150, 150), (280, 88), color=ACCENT, role="default",
               on_click=[binding(f"{L}/Canvas/GameFailDialog", "GameFailScript.RestartButtonClicked")]),
        button("Home", "Home", (0.5, 0.5), (-150, 150), (280, 88), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/Canvas/GameFailDialog", "GameFailScript.HomeButtonClicked")]),
    ]
    objective_panel = [
        {"name": "ObjectiveText", "components": [rect((0.5, 0.5), (0, -10), (640, 200)), text("", 28, INK)]},
        button("OK", "OK", (0.5, 0.5), (0, 170), (280, 88), color=GOOD, role="default",
               on_click=[binding(f"{L}/LevelController", "ObjectiveDialogScript.OkButtonClicked")]),
    ]
    canvas = {
        "name": "Canvas", "components": [{"type": "Canvas", "fields": {"sortingOrder": 0}}],
        "children": [
            {"name": "HUD", "components": [stretch(), {"type": "NextStopIndicator", "fields": {"pointer": "Level/Canvas/HUD/StopPointer"}}],
             "children": items + others},
            {"name": "Meter", "components": [rect((0, 0), (110, 110), (170, 170)), image("ring", [1, 1, 1, 0.6], raycastTarget=False)]},
            dialog("ObjectiveDialog", "Your route", objective_panel, active=True),
            dialog("PauseDialog", "Paused", pause_panel, size=(760, 560)),
            dialog("GameCompleteDialog", "Level complete!", complete_panel, components=[{"type": "GameCompleteScript", "fields": {}}]),
            dialog("GameFailDialog", "Time is up", fail_panel, components=[{"type": "GameFailScript", "fields": {}}]),
            label("ReplayMessage", "", (0, -40), (1000, 36), 24, [1, 0.85, 0.6, 1], anchor=(0.5, 1)),
        ],
    }
    # ---- player settings (begin) ------------------------------------------------------------------
    # The pause menu's Settings button opens the shared settings panel (prefab menu_settings, drawn
    # above the pause dialog); the dial's needle stands on the dial's centre, so it turns about it.
    pause_dialog = next(c for c in canvas["children"] if c["name"] == "PauseDialog")
    pause_dialog["children"][0]["children"].append(
        button("SettingsButton", "Settings", (0.5, 0.5), (-140, 236), (260, 60), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/Canvas/Settings", "SettingsScript.OpenSettings")]))
    # Photo mode (game/progress/PhotoMode): the frozen level through a free camera.
    pause_dialog["children"][0]["children"].append(
        button("PhotoButton", "Photo", (0.5, 0.5), (140, 236), (260, 60), color=[0.45, 0.5, 0.58, 1],
               on_click=[binding(f"{L}/Photo", "PhotoMode.PhotoButtonClicked")]))
    canvas["children"].insert(canvas["children"].index(pause_dialog) + 1, {"prefab": "menu_settings"})
    needle = next(o for o in others if o["name"] == "Speedometer")["children"][0]
    needle["components"][0] = rect((0.5, 0.5), (0, 0), (8, 66), pivot=(0.5, 1))
    # ---- player settings (end) --------------------------------------------------------------------
    x, z, yaw = start_pose
    cam_back = [x - 14 * math.sin(math.radians(yaw)), 5, z - 14 * math.cos(math.radians(yaw))]
    return {
        "name": L,
        "children": [
            canvas,
            {"name": "LevelController", "components": [
                {"type": "GameplayScript", "fields": {
                    "GameButtons": game_buttons, "TimeText": f"{L}/Canvas/HUD/timebar/TimeText", "LevelTime": 90,
                    "GameCompleteDialog": f"{L}/Canvas/GameCompleteDialog", "GameFailDialog": f"{L}/Canvas/GameFailDialog",
                    "RewardText": f"{L}/Canvas/GameCompleteDialog/Panel/RewardText",
                    "completeText": f"{L}/Canvas/HUD/completeText", "pausedialouge": f"{L}/Canvas/PauseDialog",
                    "nitrobutton": f"{L}/Canvas/HUD/NitroButton", "check": False,
                    "Captions": [f"{L}/Canvas/HUD/completeText", f"{L}/Canvas/HUD/ParkingGauge/Caption"],
                    "Dialogs": BASE_DIALOGS,
                    "nitrobuttonsound": f"{L}/NitroSound"}},
                {"type": "ObjectiveDialogScript", "fields": {"ObjectiveDialog": f"{L}/Canvas/ObjectiveDialog"}},
                {"type": "PauseMenuScript", "fields": {
                    "PauseDialog": f"{L}/Canvas/PauseDialog",
                    "buttonsTick": f"{L}/Canvas/PauseDialog/Panel/buttonsTick",
                    "steeringTick": f"{L}/Canvas/PauseDialog/Panel/steeringTick",
                    "LeftButton": f"{L}/Canvas/HUD/LeftButton", "RightButton": f"{L}/Canvas/HUD/RightButton",
                    "Steering": f"{L}/Canvas/HUD/SteeringWheel"}},
            ]},
            {"name": "LevelRecord", "components": [{"type": "LevelRecord", "fields": {
                "StarsText": f"{L}/Canvas/GameCompleteDialog/Panel/Stars",
                "BestTimeText": f"{L}/Canvas/GameCompleteDialog/Panel/BestTime",
                "NewBestText": f"{L}/Canvas/GameCompleteDialog/Panel/NewBest"}},
                {"type": "ReplayViewer", "fields": {
                    "Panel": f"{L}/ReplayPanel", "StatusText": f"{L}/ReplayPanel/Bar/Status",
                    "MessageText": f"{L}/Canvas/ReplayMessage",
                    "WatchButton": f"{L}/Canvas/GameCompleteDialog/Panel/WatchReplay"}}]},
            {"name": "Photo", "components": [{"type": "Canvas", "fields": {"sortingOrder": 6}},
                                             {"type": "PhotoMode", "fields": {
                                                 "Panel": f"{L}/Photo/PhotoPanel", "LevelCanvas": f"{L}/Canvas",
                                                 "MessageText": f"{L}/Photo/PhotoPanel/Message"}}],
             "children": [{"name": "PhotoPanel", "active": False, "components": [stretch()], "children": [
                 label("Hint", "Arrows turn, W S A D move, Space and Ctrl lift", (0, 40), (900, 34), 24, [1, 1, 1, 1], anchor=(0.5, 0)),
                 label("Message", "", (0, 84), (1100, 34), 22, [1, 0.85, 0.6, 1], anchor=(0.5, 0)),
                 button("TurnLeft", "<", (0, 1), (80, -80), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 1)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("TurnRight", ">", (0, 1), (290, -80), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 2)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("TiltUp", "^", (0, 1), (185, -180), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 3)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("TiltDown", "v", (0, 1), (185, -80), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 4)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("Forward", "+", (1, 1), (-300, -180), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 5)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("Backward", "-", (1, 1), (-300, -80), (96, 96), sprite="circle", color=[0.29, 0.35, 0.44, 0.85],
                        on_down=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 6)], on_up=[binding(f"{L}/Photo", "PhotoMode.HoldMove", 0)]),
                 button("Save", "Save photo", (1, 1), (-130, -180), (220, 80), color=[0.3, 0.68, 0.45, 1],
                        on_click=[binding(f"{L}/Photo", "PhotoMode.SavePhotoClicked")]),
                 button("Back", "Back", (1, 1), (-130, -80), (220, 80), color=[0.45, 0.5, 0.58, 1],
                        on_click=[binding(f"{L}/Photo", "PhotoMode.BackClicked")]),
             ]}]},
            # Shown while a replay plays, over everything else; the only controls a replay takes.
            {"name": "ReplayPanel", "active": False, "components": [{"type": "Canvas", "fields": {"sortingOrder": 5}}],
             "children": [{"name": "Bar", "components": [rect((0.5, 1), (0, -56), (1060, 76)), image("panel", [0.05, 0.07, 0.1, 0.78])],
                           "children": [
                               label("Status", "Replay", (-355, 0), (320, 60), 24, [1, 1, 1, 1]),
                               button("Pause", "Pause", (0.5, 0.5), (-120, 0), (130, 60), color=[0.29, 0.35, 0.44, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.PauseClicked")]),
                               button("Speed1", "1x", (0.5, 0.5), (-5, 0), (80, 60), color=[0.29, 0.35, 0.44, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.SpeedClicked", 1)]),
                               button("Speed2", "2x", (0.5, 0.5), (85, 0), (80, 60), color=[0.29, 0.35, 0.44, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.SpeedClicked", 2)]),
                               button("Speed4", "4x", (0.5, 0.5), (175, 0), (80, 60), color=[0.29, 0.35, 0.44, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.SpeedClicked", 4)]),
                               button("Camera", "Camera", (0.5, 0.5), (305, 0), (160, 60), color=[0.29, 0.35, 0.44, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.CameraClicked")]),
                               button("Exit", "Leave", (0.5, 0.5), (455, 0), (120, 60), color=[0.86, 0.4, 0.36, 1],
                                      on_click=[binding(f"{L}/LevelRecord", "ReplayViewer.ExitClicked")]),
                           ]}]},
            {"name": "buttonclick", "components": [{"type": "AudioSource", "fields": {"clip": "click"}}]},
            {"name": "GPSound", "components": [{"type": "AudioSource", "fields": {"clip": "music", "loop": True, "playOnAwake": True, "volume": 0.6}}]},
            {"name": "LevelCompleteSound", "components": [{"type": "AudioSource", "fields": {"clip": "complete"}}]},
            {"name": "LevelFailsound", "components": [{"type": "AudioSource", "fields": {"clip": "fail"}}]},
            {"name": "NitroSound", "components": [{"type": "AudioSource", "fields": {"clip": "engine", "loop": True, "pitch": 1.6}}]},
            {"name": "CarPositions", "position": r2([x, 0, z]), "rotation": [0, yaw, 0]},
            {"name": "Cars", "tag": "Cars", "children": [bus(n, start_pose) for n in range(1, BUS_COUNT + 1)]},
            # The level's best run driving beside a retry (game/progress/ReplayKeeper): a picture
            # only, with no collider and no body, so nothing can touch it.
            {"name": "Ghost", "active": False, "position": r2([x, 0.05, z]), "rotation": [0, yaw, 0],
             "components": [{"type": "MeshRenderer", "fields": {"mesh": "bus", "number": 1, "color": [0.55, 0.85, 1, 0.5], "emissive": 0.35}}]},
            # The marker hovering over the driven bus.
            {"prefab": "effects_bus_pointer"},
            {"name": "MainCamera", "tag": "MainCamera", "position": r2(cam_back), "rotation": [12, yaw, 0],
             "components": [{"type": "Camera", "fields": {"fieldOfView": 60, "depth": 0, "farClipPlane": 600}},
                            {"type": "FollowCamera", "fields": {"distance": 15, "height": 5.5, "lookHeight": 2, "fieldOfView": 60}},
                            {"type": "CameraViewButton", "fields": {}}]},
            {"name": "VehicleManager", "components": [
                {"type": "VehicleManager", "fields": {"followCamera": f"{L}/MainCamera", "vehicles": []}},
                {"type": "VehicleStandardInput", "fields": {}},
                {"type": "BusHorn", "fields": {}},
                {"type": "BusSetup", "fields": {}}]},
            {"name": "Sun", "rotation": [50, 30, 0], "components": [{"type": "Light", "fields": {}}]},
            {"name": "Sky", "components": [{"type": "RenderSettings", "fields": {}}]},
            # Time of day and weather (each level overrides them from the level table).
            {"name": "Atmosphere", "components": [{"type": "LevelAtmosphere", "fields": {
                "sun": f"{L}/Sun", "sky": f"{L}/Sky", "rainSound": f"{L}/RainSound", "ambience": f"{L}/Ambience"}}]},
            {"name": "RainSound", "components": [{"type": "AudioSource", "fields": {"clip": "rain", "loop": True, "volume": 0.5}}]},
            {"name": "Ambience", "components": [{"type": "AudioSource", "fields": {"clip": "city_day", "loop": True, "volume": 0.35}}]},
        ],
    }


# ---------------------------------------------------------------- one level

def to_world(origin, yaw, local):
    r = math.radians(yaw)
    lx, ly, lz = local
    return [origin[0] + lx * math.cos(r) + lz * math.sin(r), ly, origin[1] - lx * math.sin(r) + lz * math.cos(r)]


def bay(level, idx, s, corners, final, next_path, size):
    (cx, cz), yaw = point_at(corners, s)
    lx, lz = left_of(yaw)
    pos = (cx + (LANE + 0.3) * lx, cz + (LANE + 0.3) * lz)
    name = "FinalStop" if final else f"Stop{idx}"
    path = f"Stops/{name}"
    door = (-1.25, 0, 3.2)                       # bus-local door, kerb side
    wait_at = (-5.0, 0, 3.2)                     # on the pavement beside the door
    walk_end = (-1.9, 0, 3.2)
    passenger = {
        "name": "Passenger", "tag": "passengers", "position": list(wait_at), "rotation": [0, 90, 0],
        "components": [
            {"type": "Rigidbody", "fields": {"mass": 70, "isKinematic": True, "useGravity": False}},
            {"type": "BoxCollider", "fields": {"isTrigger": True, "size": [0.6, 1.8, 0.6], "center": [0, 0.9, 0]}},
            {"type": "PathFollower", "enabled": False,
             "fields": {"points": [r2(to_world(pos, yaw, walk_end))], "speed": 1.6, "loop": False}},
            {"type": "Animator", "fields": {}},
            {"type": "MeshRenderer", "fields": {"mesh": "person", "skin": (level + idx) % 4, "shirt": (level * 3 + idx) % 6, "castShadow": True}},
        ]}
    children = [
        {"name": "Marker", "position": [0, 0.03, 0], "components": [{"type": "MeshRenderer", "fields": {"mesh": "parking_bay", "width": size[0] - 0.5, "length": size[1]}}]},
        {"name": "arrow", "position": [0, 6, 0], "rotation": [0, 0, 0],
         "components": [{"type": "MeshRenderer", "fields": {"mesh": "arrow", "length": 3, "emissive": 0.6}}]},
        {"name": "Characters", "active": not final, "children": [passenger]},
        {"name": "ParkingCamera", "active": False, "position": [-16, 7, 16], "rotation": [17, 135, 0],
         "components": [{"type": "Camera", "fields": {"fieldOfView": 50, "depth": 1, "farClipPlane": 400}}]},
        {"name": "WalkEnd", "position": list(walk_end),
         "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [1.4, 2, 1.4], "center": [0, 1, 0]}},
                        {"type": "PassengerEndPositionFinalPosition" if final else "PassengerEndPosition", "fields": {}}]},
    ]
    fields = {"parkingImage": "Level/Canvas/HUD/ParkingGauge", "MainCamera": "Level/MainCamera",
              "ParkingCamera": f"{path}/ParkingCamera",
              "Buses": [f"Level/Cars/Bus{n}" for n in range(1, BUS_COUNT + 1)]}
    if final:
        fields["Characters"] = f"{path}/Characters"
    else:
        fields["OpenGateButton"] = f"DoorButtons/Door{idx}"
        fields["FinalPosition"] = next_path
    return {"name": name, "active": idx == 1, "position": r2([pos[0], 0, pos[1]]), "rotation": [0, round(yaw, 3), 0],
            "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [size[0], 4, size[1]], "center": [0, 2, 0]}},
                           {"type": "FinalPositionScript" if final else "ParkingPositionScript", "fields": fields}],
            "children": children}


def level_time(spec):
    """Seconds allowed: what a steady driver needs for the route, with slack that shrinks from
    60% on the first level to 25% on the last, rounded up to 5 s."""
    if "levelTime" in spec:
        return spec["levelTime"]
    n = spec["number"]
    corners, stops = spec["route"], spec["stops"]
    final = stops[-1]
    turns = [a for a, d in zip(turn_angles(corners), corner_distances(corners)) if d < final]
    hill = sum(1 for s in range(0, int(final), 5) if on_hill(corners, s)) * 5
    need = final / 11.0 + hill / 30.0 + 9.0 * len(stops) + sum(2.5 * a / 90 for a in turns)
    slack = 1.6 - 0.35 * (n - 1) / 54
    if spec.get("rain"):
        need *= 1.15  # a wet road: gentler braking into the bays and slower corners
    return int(math.ceil(need * slack / 5.0) * 5)


def star_thresholds(spec, level_time):
    """The record's star times, as shares of the level's allowance: a good, clean run (the
    autopilot's, tools/autopilot) earns 3 stars, a steady player's (the keyboard model's,
    tools/humandriver) 2, and any completion at least 1. The share for 3 stars grows with the
    level number as the allowance's slack shrinks; hotel and stunt levels, whose allowances are
    set by hand, have their own; a wet road gives a little more, since careful drivers brake
    earlier into the bays and corners there. Two stars sit a fixed share above three."""
    t = (spec["number"] - 1) / 54
    three = STAR_SHARES.get(spec.get("kind") or ("hotel" if "hotel" in spec else "traffic" if "traffic" in spec else "stops"))
    share = three[0] + three[1] * t + (RAIN_STAR_SHARE if spec.get("rain") else 0)
    return {"LevelRecord.ThreeStarTime": round(level_time * share, 1),
            "LevelRecord.TwoStarTime": round(level_time * (share + TWO_STAR_STEP), 1)}


# 3 stars at LevelTime * (first + grows * (n - 1) / 54), chosen from the measured runs of the
# autopilot and the keyboard model (tests/tools/humandriver, DISABLED_StarsOfAutopilotAndModel):
# on dry stop levels the autopilot takes 0.50-0.63 of LevelTime and the model 0.60-0.73.
STAR_SHARES = {"stops": (0.57, 0.10), "traffic": (0.66, 0.04), "hotel": (0.28, 0.45), "stunt": (0.36, 0.10)}
RAIN_STAR_SHARE = 0.03
TWO_STAR_STEP = 0.12


def bay_size(n):
    """Trigger width and length of a bay, m: roomy at first, tight later (the bus is 2.5 x 12)."""
    t = (n - 1) / 54
    return (round(4.6 - 0.9 * t, 2), round(16.5 - 2.7 * t, 2))


def objective_text(spec):
    if "objective" in spec:
        return spec["objective"]
    n = len(spec["stops"]) - 1
    where = {"downtown": "through downtown", "residential": "through the quiet streets of the residential district",
             "harbour": "down by the harbour", "hill": "over the hill road and its bends",
             "park": "past the stunt park"}[spec["district"]]
    stops = "one passenger" if n == 1 else f"{n} passengers"
    return (f"Pick up {stops} {where}, then drive on to the last stop. "
            "Hold the bus inside each bay until the gauge fills, then open the door.")


def traffic(spec, corners):
    """Ambient cars circling blocks that the route never touches: more of them level by level."""
    route_junctions = set()
    for a, b in zip(corners, corners[1:]):
        for j in [tuple(a), tuple(b)]:
            route_junctions.add(j)
    # Every junction the route drives through, too.
    from city import STREETS_X, STREETS_Z
    for jx in STREETS_X:
        for jz in STREETS_Z:
            for a, b in zip(corners, corners[1:]):
                if abs(math.dist(a, (jx, jz)) + math.dist((jx, jz), b) - math.dist(a, b)) < 1e-6:
                    route_junctions.add((jx, jz))
    loops = traffic_loops(grid_edges(corners), route_junctions)
    people = pedestrians(spec["number"], route_junctions)
    cars = []
    want = spec.get("ambient", 0)
    for k in range(want):
        if not loops:
            break
        i, j, lc = loops[(k * 5) % len(loops)]
        lane = loop_lane(lc)
        # Cars on the same loop start spread out along it.
        share = sum(1 for q in range(k) if loops[(q * 5) % len(loops)][2] == lc)
        order = lane[share % 4:] + lane[:share % 4]
        start = order[-1]
        cars.append({"name": f"TrafficCar{k}", "position": r2([start[0], 0.05, start[1]]),
                     "components": [
                         {"type": "Rigidbody", "fields": {"mass": 1200, "isKinematic": True, "useGravity": False}},
                         {"type": "BoxCollider", "fields": {"size": [1.9, 1.6, 4.4], "center": [0, 0.8, 0]}},
                         {"type": "PathFollower", "fields": {"points": [r2([p[0], 0.05, p[1]]) for p in order],
                                                             "speed": 7 + (k % 3), "loop": True}},
                         {"type": "TrafficDriver", "fields": {}},
                         {"type": "MeshRenderer", "fields": {"mesh": "car", "style": k % 3, "colorIndex": k % 6, "castShadow": True}}],
                     "children": headlights(2.25, 0.65, 0.65, spot={"range": 24, "angle": 58, "intensity": 1.6})})
    return cars + people


def pedestrians(level, route_junctions):
    """Two people walking round each of two lit junctions the route does not pass through, crossing
    on the zebras when the street's traffic is held (Pedestrian): never near a bay or on the route."""
    from city import SIGNAL_JUNCTIONS
    free = [j for j in SIGNAL_JUNCTIONS if j not in route_junctions]
    out = []
    c = 8.5   # the pavement corners, just behind the zebras and the stop lines
    for k, (jx, jz) in enumerate(free[(level % 3):(level % 3) + 2]):
        ring = [[jx - c, 0.15, jz - c], [jx + c, 0.15, jz - c], [jx + c, 0.15, jz + c], [jx - c, 0.15, jz + c]]
        for p in range(2):
            start = ring[2 * p:] + ring[:2 * p]
            out.append({"name": f"Pedestrian{2 * k + p}", "position": r2(start[0]),
                        "components": [
                            {"type": "Animator", "fields": {}},
                            {"type": "MeshRenderer", "fields": {"mesh": "person", "skin": (level + p + k) % 4,
                                                                "shirt": (level * 2 + p + 3 * k) % 6, "castShadow": True}},
                            {"type": "Pedestrian", "fields": {"corners": [r2(q) for q in start],
                                                              "signal": f"City/Signals/Signal_{jx}_{jz}"}}]})
    return out


def level_scene(spec):
    n_level = spec["number"]
    corners = [tuple(c) for c in spec["route"]]
    check_route(n_level, corners)
    stops = spec["stops"]
    total = route_length(corners)
    passed = junctions_passed(corners) + corner_distances(corners)
    for s in stops + [spec["nitro"]]:
        if not 20 <= s <= total - 10:
            raise SystemExit(f"level {n_level}: {s} m is off the route (0..{total:.0f} m)")
        # A bay needs its 16 m of straight kerb; the nitro pickup only has to miss the junction.
        clear = 20 if s in stops else 8
        for c in passed:
            if abs(s - c) < clear:
                raise SystemExit(f"level {n_level}: {s} m is too close to the junction or bend at {c:.0f} m")
        if on_hill(corners, s):
            raise SystemExit(f"level {n_level}: {s} m is on the hill road; stops stand on level streets")
    lane = lane_path(corners)
    start_yaw = heading(corners[0], corners[1])
    n = len(stops)
    size = bay_size(n_level)
    bays = []
    for i, s in enumerate(stops):
        final = i == n - 1
        next_name = "Stops/FinalStop" if i == n - 2 else f"Stops/Stop{i + 2}"
        bays.append(bay(n_level, i + 1, s, corners, final, None if final else next_name, size))
    # Enter opens the door: the button is the default while the bus stands in the bay.
    doors = [button(f"Door{i + 1}", "Open door", (0.5, 1), (0, -250), (300, 96), color=GOOD, active=False, role="default",
                    on_click=[binding(f"Stops/Stop{i + 1}", "ParkingPositionScript.DoorOpenButtonClicked")])
             for i in range(n - 1)]
    # Ground arrows along the lane, one every 25 m, pointing the way; on the hill they lie on the
    # road, which climbs above the ground.
    arrows = []
    cds = corner_distances(corners)
    s = 12.0
    k = 0
    while s < total - 5:
        (cx, cz), yaw = point_at(corners, s)
        if all(abs(s - c) > 12 for c in cds):
            lx, lz = left_of(yaw)
            ax, az = cx + LANE * lx, cz + LANE * lz
            # On the hill the arrow lies on the road surface, tilted with it.
            y, pitch = hill_surface(ax, az) if on_hill(corners, s) and hill_surface(ax, az) else (0.0, 0.0)
            arrows.append({"name": f"Arrow{k}", "position": r2([ax, y + 0.04, az]), "rotation": [round(pitch, 3), round(yaw, 3), 0]})
            k += 1
        s += 25
    # A turn arrow in every junction the route turns at, on the corner of the lanes and pointing
    # down the new street, so the turn shows before the bus is in it.
    for i, c in enumerate(cds):
        _, yaw = point_at(corners, c + 1)
        cx, cz = lane[i + 1]
        y = hill_surface(cx, cz)[0] if on_hill(corners, c) and hill_surface(cx, cz) else 0.0
        arrows.append({"name": f"Arrow{k}", "position": r2([cx, y + 0.04, cz]), "rotation": [0, round(yaw, 3), 0]})
        k += 1
    (nx, nz), nyaw = point_at(corners, spec["nitro"])
    nl = left_of(nyaw)
    nitro = {"name": "NitroPickup", "tag": "nitro", "position": r2([nx + LANE * nl[0], 0, nz + LANE * nl[1]]), "rotation": [0, round(nyaw, 3), 0],
             "components": [{"type": "BoxCollider", "fields": {"isTrigger": True, "size": [5, 3, 3], "center": [0, 1.5, 0]}}],
             "children": [{"prefab": "effects_pickup", "overrides": {".": {"position": [0, 1.2, 0]}}},
                          {"name": "FireMobile", "position": [0, 1.5, 0],
                           "components": [{"type": "Glow", "fields": {"color": [1, 0.55, 0.15, 1], "size": 2.5}}]}]}
    sx, sz = lane[0]
    # The door buttons' and the mission's canvases draw over the level's: the controller hides
    # them at the level's end and for the pause.
    controls = ["DoorButtons"] + ([missions_traffic.CANVAS] if missions_traffic.has_missions(spec) else [])
    base_over = {
        "LevelController": {"fields": {"GameplayScript.LevelTime": level_time(spec), "GameplayScript.MissionControls": controls,
                                       "GameplayScript.Dialogs": BASE_DIALOGS + missions_traffic.dialog_paths(spec)}},
        "Canvas/ObjectiveDialog/Panel/ObjectiveText": {"fields": {"Text.text": objective_text(spec)}},
        "Canvas/ObjectiveDialog/Panel/Title": {"fields": {"Text.text": f"Level {n_level}"}},
    }
    if missions_traffic.has_missions(spec):
        base_over.update(missions_traffic.base_overrides(spec))
    return {"objects": [
        {"prefab": "level_base", "overrides": base_over},
        {"prefab": "level_city"},
        {"name": "Route", "children": [{"name": f"P{i}", "position": r2([p[0], 0, p[1]])} for i, p in enumerate(lane)]},
        # One renderer draws every arrow (placed by the children) in one call, chevrons scrolling;
        # 8 m by most of the lane's width, so one 40 m ahead is still some 15 lines tall at 720p.
        {"name": "RouteArrows",
         "components": [{"type": "MeshRenderer", "fields": {"mesh": "route_arrows", "length": 8, "width": 3.2}},
                        {"type": "Arrow", "fields": {"quadObject": "RouteArrows", "scrollSpeed": -0.5}}],
         "children": arrows},
        {"name": "Stops", "children": bays},
        nitro,
    ] + ([{"name": "AmbientTraffic", "children": traffic(spec, corners)}] if not missions_traffic.has_missions(spec) else []) + [
        {"name": "DoorButtons", "components": [{"type": "Canvas", "fields": {"sortingOrder": 1}}], "children": doors},
    ] + (missions_traffic.mission_objects(spec, lane, lambda d: point_at(corners, d))
         if missions_traffic.has_missions(spec) else [])}, (sx, sz, start_yaw)


def write(path, obj):
    with open(path, "w") as f:
        json.dump(obj, f, indent=1)
        f.write("\n")


def main():
    table = json.load(open(os.path.join(ROOT, "levels", "levels.json")))
    levels = table["levels"]
    prev_street = None
    first_start = None
    for spec in levels:
        # --- stunt courses: built by missions_stunt from their table entry ("kind": "stunt")
        if spec.get("kind") == "stunt":
            scene, (x, z, yaw) = missions_stunt.stunt_level_scene(spec)
        else:
            scene, (x, z, yaw) = level_scene(spec)
        # --- end of stunt courses
        street = street_of(*spec["route"][:2])
        if street == prev_street:
            raise SystemExit(f"level {spec['number']} starts on the same street as the level before it")
        prev_street = street
        first_start = first_start or (x, z, yaw)
        # Every level starts its buses at its own route's start, through the prefab's overrides.
        over = scene["objects"][0]["overrides"]
        for n in range(1, BUS_COUNT + 1):
            over[f"Cars/Bus{n}"] = {"position": r2([x, 0.05, z]), "rotation": [0, round(yaw, 3), 0]}
        cam = [x - 15 * math.sin(math.radians(yaw)), 5.5, z - 15 * math.cos(math.radians(yaw))]
        over["MainCamera"] = {"position": r2(cam), "rotation": [12, round(yaw, 3), 0]}
        over["CarPositions"] = {"position": r2([x, 0, z]), "rotation": [0, round(yaw, 3), 0]}
        over["Atmosphere"] = {"fields": {"LevelAtmosphere.timeOfDay": spec.get("time", "noon"),
                                         "LevelAtmosphere.rain": bool(spec.get("rain", False))}}
        over["LevelRecord"] = {"fields": star_thresholds(spec, over["LevelController"]["fields"]["GameplayScript.LevelTime"])}
        write(os.path.join(ROOT, "scenes", f"Level{spec['number']}.json"), scene)
    # Every bus carries the stunt behaviours, so any level can lay out stunt pieces.
    write(os.path.join(ROOT, "prefabs", "level_base.json"), missions_stunt.equip_level_base(level_base(first_start)))
    missions_stunt.write_prefabs(ROOT)
    write(os.path.join(ROOT, "prefabs", "level_city.json"), city())
    for name, obj in missions_traffic.prefabs().items():  # the city missions' building blocks
        write(os.path.join(ROOT, "prefabs", name + ".json"), obj)
    import stunt_park  # mode 1's park: the same level prefab and stunt pieces, so written with them
    stunt_park.ROOT = ROOT
    stunt_park.main()


if __name__ == "__main__":
    main()
