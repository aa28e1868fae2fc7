import json, os, sys
# Writes the menu screens' scene files: python3 tools/scenegen/menu_scenes.py [content-dir]
ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'content')
SC = ROOT + '/scenes'; PF = ROOT + '/prefabs'
os.makedirs(PF, exist_ok=True)

BG = [0.11, 0.15, 0.21, 1]; PANEL = [0.94, 0.95, 0.97, 1]; DIM = [0.05, 0.07, 0.1, 0.72]
TEAL = [0.16, 0.55, 0.60, 1]; SLATE = [0.29, 0.35, 0.44, 1]; AMBER = [0.95, 0.68, 0.25, 1]
CORAL = [0.86, 0.40, 0.36, 1]; WHITE = [1, 1, 1, 1]; INK = [0.13, 0.16, 0.2, 1]

# Layout is written in 1280x720 reference units (y down). The canvas follows the height, so a wider
# phone (up to 21:9) gets a wider canvas: `ax` is where an element hangs horizontally (0 left edge,
# 0.5 centre, 1 right edge); x is always given as on the 1280-wide reference and converted here.
REF_W = 1280
# The smart banner covers the top 56 units of every screen from the main menu on; nothing a player
# reads or presses goes above TOP. The top row (Back, titles, cash) is ROW_H tall, centred at ROW_Y.
TOP = 60
ROW_H = 84
ROW_Y = TOP + 4 + ROW_H // 2

def num(v):
    return int(v) if float(v).is_integer() else v

def rt(x, y, w, h, stretch=False, ax=0):
    if stretch:
        return {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}
    return {"type": "RectTransform", "fields": {"anchorMin": [ax, 0], "anchorMax": [ax, 0], "anchoredPosition": [num(x - ax * REF_W), num(y)], "sizeDelta": [w, h]}}

def text(name, x, y, w, h, s, size=28, color=WHITE, align="MiddleCenter", active=True, ax=0):
    o = {"name": name, "components": [rt(x, y, w, h, ax=ax), {"type": "Text", "fields": {"text": s, "fontSize": size, "color": color, "alignment": align}}]}
    if not active: o["active"] = False
    return o

def image(name, x, y, w, h, color, sprite="panel", stretch=False, children=None, active=True, raycast=True, ax=0):
    o = {"name": name, "components": [rt(x, y, w, h, stretch, ax), {"type": "Image", "fields": {"sprite": sprite, "color": color, "raycastTarget": raycast}}]}
    if children: o["children"] = children
    if not active: o["active"] = False
    return o

def button(name, x, y, w, h, label, target, op, arg=None, color=TEAL, size=30, sprite="button", active=True, extra=None, ax=0,
           role=None):
    b = {"target": target, "op": op}
    if arg is not None: b["arg"] = arg
    kids = []
    if label is not None:
        kids.append({"name": "Label", "components": [rt(0, 0, 0, 0, True), {"type": "Text", "fields": {"text": label, "fontSize": size, "color": WHITE}}]})
    if extra: kids += extra
    o = {"name": name, "components": [rt(x, y, w, h, ax=ax), {"type": "Image", "fields": {"sprite": sprite, "color": color}},
                                      {"type": "Button", "fields": {"onClick": [b]}}]}
    # A dialog's keys: Enter presses its "default" button, Esc its "cancel" one.
    o["components"][-1]["fields"].update({"default": {"isDefault": True}, "cancel": {"isCancel": True},
                                          "both": {"isDefault": True, "isCancel": True}}.get(role, {}))
    if kids: o["children"] = kids
    if not active: o["active"] = False
    return o

def dialog(name, message, buttons, w=680, h=380, extra_components=None):
    # A dimmed full-screen cover (it also keeps the screen behind from being pressed) and a panel.
    panel = image("Panel", 640, 360, w, h, PANEL, ax=0.5, children=[text("Message", w / 2, 130, w - 80, 180, message, 30, INK)] + buttons)
    o = image(name, 0, 0, 0, 0, DIM, stretch=True, children=[panel], active=False)
    if extra_components: o["components"] += extra_components
    return o

def camera(pos=(0, 1.6, -8), rot=(8, 0, 0), bg=BG):
    return {"name": "Main Camera", "position": list(pos), "rotation": list(rot),
            "components": [{"type": "Camera", "fields": {"fieldOfView": 50, "backgroundColor": bg}}]}

LIGHT = {"name": "Directional Light", "rotation": [50, -30, 0], "components": [{"type": "Light"}]}
CLICK = {"prefab": "menu_buttonclick"}
LOADING = {"prefab": "menu_loading"}

def overlay_fields(canvas="Canvas", speed=100):
    return {"Loading": canvas + "/Loading", "LoadingBar": canvas + "/Loading/LoadingBar",
            "TextIndicator": canvas + "/Loading/TextIndicator", "TextLoading": canvas + "/Loading/TextLoading",
            "currentAmount": 0, "speed": speed, "check": False}

def canvas(children):
    return {"name": "Canvas", "components": [{"type": "Canvas"}], "children": children}

def back_button(target, op):
    return button("BackButton", 100, ROW_Y, 160, ROW_H, "Back", target, op, color=SLATE)

def title(s, size, w=800, x=640, ax=0.5):
    return text("Title", x, ROW_Y, w, ROW_H - 4, s, size, ax=ax)

def write(name, objects, folder=SC):
    with open(os.path.join(folder, name + ".json"), "w") as f:
        json.dump({"objects": objects} if folder == SC else objects, f, indent=1)
        f.write("\n")

# ---------------- prefabs
write("menu_buttonclick", {"name": "buttonclick", "components": [{"type": "AudioSource", "fields": {"clip": "click"}}]}, PF)
write("menu_loading", {
    "name": "Loading", "active": False,
    "components": [rt(0, 0, 0, 0, True), {"type": "Image", "fields": {"sprite": "panel", "color": [0.08, 0.11, 0.16, 0.94]}}],
    "children": [
        text("TextLoading", 640, 300, 600, 60, "Loading...", 40, ax=0.5),
        image("LoadingBarBack", 640, 380, 640, 30, [0.25, 0.3, 0.38, 1], raycast=False, ax=0.5),
        {"name": "LoadingBar", "components": [rt(640, 380, 640, 30, ax=0.5), {"type": "Image", "fields": {
            "sprite": "panel", "color": TEAL, "fillMethod": "Horizontal", "fillAmount": 0, "raycastTarget": False}}]},
        text("TextIndicator", 640, 440, 300, 50, "0%", 32, ax=0.5)]}, PF)

# ---------------- settings panel (prefab: the main menu and every level's pause menu include it)
# References start with "./" (the prefab's own root), so the panel works wherever it is placed.
SET = "./SettingsPanel/Panel"
def set_row(i, caption, key, op_down=None, op_up=None, op_cycle=None):
    y = 96 + i * 40
    row = [text(key + "Caption", 200, y, 320, 36, caption, 24, INK, "MiddleLeft")]
    if op_cycle:
        row.append(button(key + "Button", 600, y, 300, 36, "", ".", "SettingsScript." + op_cycle, color=SLATE, size=24))
        return row, SET + "/" + key + "Button/Label"
    row += [button(key + "Down", 440, y, 64, 36, "-", ".", "SettingsScript." + op_down, color=SLATE, size=30),
            text(key + "Value", 600, y, 200, 42, "", 26, INK),
            button(key + "Up", 760, y, 64, 36, "+", ".", "SettingsScript." + op_up, color=SLATE, size=30)]
    return row, SET + "/" + key + "Value"
rows = [("Music", "music", "MusicDown", "MusicUp", None), ("Sound effects", "effects", "EffectsDown", "EffectsUp", None),
        ("Resolution", "resolution", None, None, "ResolutionClicked"), ("Shadows", "shadows", None, None, "ShadowsClicked"),
        ("Draw distance", "distance", None, None, "DrawDistanceClicked"), ("Frame cap", "frameCap", None, None, "FrameCapClicked"),
        ("Steering sensitivity", "sensitivity", "SensitivityDown", "SensitivityUp", None),
        ("Controls", "controls", None, None, "ControlsClicked"), ("Pedals", "pedals", None, None, "PedalsClicked"),
        ("Language", "language", None, None, "LanguageClicked"),
        ("Ghost of the best run", "ghost", None, None, "GhostClicked"), ("Text size", "textSize", None, None, "TextSizeClicked")]
set_children, set_fields = [text("Title", 450, 44, 600, 56, "Settings", 38, INK)], {"SettingsPanel": "./SettingsPanel"}
for i, (cap, key, dn, up, cyc) in enumerate(rows):
    kids, ref = set_row(i, cap, key, dn, up, cyc)
    set_children += kids
    set_fields[key + "Text"] = ref
set_children.append(button("ControlsScreenButton", 230, 588, 300, 52, "Keys and pad", ".", "ControlsScript.OpenControls", color=SLATE, size=26))
set_children.append(button("CloseButton", 670, 588, 260, 52, "Done", ".", "SettingsScript.CloseSettings", size=28, role="both"))

# ---------------- the Controls screen (in the same prefab, so it opens wherever the settings do)
# One row per action (game/level/ControlBindings: the same order), each with two key slots and two
# pad slots; a slot's button passes action * 4 + slot.
CON = "./ControlsPanel/Panel"
actions = ["Throttle", "Brake / reverse", "Steer left", "Steer right", "Handbrake", "Reverse gear (hold)", "Nitro",
           "Back to the route", "Horn", "Enter / exit bus", "Camera view", "Confirm / reset bus", "Pause / back", "Back (menus)", "Screenshot", "Full screen"]
SLOT_X, SLOT_W = [390, 560, 750, 940], [160, 160, 180, 180]
con_children = [text("Title", 530, 30, 600, 44, "Controls", 34, INK),
                text("KeysHeader", 475, 70, 330, 28, "Keys", 22, SLATE),
                text("PadHeader", 845, 70, 370, 28, "Pad", 22, SLATE)]
slot_labels = []
for i, name in enumerate(actions):
    y = 100 + i * 29
    con_children.append(text("Action%d" % i, 160, y, 280, 29, name, 21, INK, "MiddleLeft"))
    for slot in range(4):
        con_children.append(button("Slot%d_%d" % (i, slot), SLOT_X[slot], y, SLOT_W[slot], 27, "", ".", "ControlsScript.SlotClicked",
                                   arg=i * 4 + slot, color=SLATE, size=19))
        slot_labels.append(CON + "/Slot%d_%d/Label" % (i, slot))
con_children += [text("Status", 530, 572, 1000, 44, "", 20, INK),
                 button("ResetButton", 190, 622, 300, 48, "Reset to defaults", ".", "ControlsScript.ResetClicked", color=CORAL, size=24),
                 button("RumbleButton", 530, 622, 300, 48, "", ".", "ControlsScript.RumbleClicked", color=SLATE, size=24),
                 button("DoneButton", 870, 622, 300, 48, "Done", ".", "ControlsScript.CloseControls", size=26)]
con_fields = {"ControlsPanel": "./ControlsPanel", "SettingsPanel": "./SettingsPanel", "statusText": CON + "/Status",
              "rumbleText": CON + "/RumbleButton/Label", "slotLabels": slot_labels}
# Its own canvas, drawn over the screen it opens on; in the main menu it sits before the menu's
# controller, so the back key closes the panel before it could open the exit dialog.
write("menu_settings", {
    "name": "Settings", "components": [{"type": "Canvas", "fields": {"sortingOrder": 5}},
                                        {"type": "ControlsScript", "fields": con_fields},
                                        {"type": "SettingsScript", "fields": set_fields}],
    "children": [image("SettingsPanel", 0, 0, 0, 0, DIM, stretch=True, active=False, children=[
        image("Panel", 640, 376, 900, 628, PANEL, ax=0.5, children=set_children)]),
        image("ControlsPanel", 0, 0, 0, 0, DIM, stretch=True, active=False, children=[
            image("Panel", 640, 390, 1060, 652, PANEL, ax=0.5, children=con_children)])]}, PF)
SETTINGS = {"prefab": "menu_settings"}

# ---------------- splash
write("Splash", [
    camera(),
    CLICK,
    {"name": "Splash", "components": [{"type": "AdsInit"}, {"type": "SplashController"}]},
    # No full-screen backdrop image: the camera clears to the same colour, and on the first frame
    # of a start a panel over the whole screen is only overdraw.
    canvas([text("Title", 640, 320, 900, 160, "BUSLINE", 110, ax=0.5),
            text("Subtitle", 640, 430, 900, 60, "City bus driving", 34, [0.75, 0.82, 0.9, 1], ax=0.5)])])

# ---------------- main menu
M = "MainMenu"
backdrop = {"prefab": "effects_menu_backdrop"} if os.path.exists(PF + "/effects_menu_backdrop.json") else {
    "name": "MenuBackdrop", "children": [
        {"name": "Street", "components": [{"type": "MeshRenderer", "fields": {"mesh": "road", "length": 60, "isStatic": True}}]},
        {"name": "Bus", "position": [-2, 0, 4], "rotation": [0, 70, 0], "components": [{"type": "MeshRenderer", "fields": {"mesh": "bus", "number": 1}}]},
        {"name": "PoliceCar", "position": [4, 0, 8], "rotation": [0, -60, 0], "components": [{"type": "MeshRenderer", "fields": {"mesh": "car", "style": 1}}]}]}
slides = [("Pick up passengers at every stop", [0.62, 0.80, 0.92, 1]), ("Jump the stunt ramps", [0.98, 0.78, 0.55, 1]),
          ("Sixteen buses to drive", [0.78, 0.80, 0.84, 1]), ("Earn rewards as you play", [0.52, 0.42, 0.68, 1])]


# ---- slideshow pictures: flat drawings in the game's palette, one per slide (480 x 270 units)
def slide_bus(name, x, y, w, body, flip=False):
    """A side view of a city bus centred at (x, y), w units long."""
    h = w * 0.36
    win = [image("Window%d" % k, (0.16 + 0.17 * k) * w, h * 0.34, w * 0.13, h * 0.3, [0.16, 0.26, 0.38, 1], raycast=False)
           for k in range(4)]
    door = image("Door", (0.86 if not flip else 0.1) * w, h * 0.52, w * 0.08, h * 0.66, [0.16, 0.26, 0.38, 1], raycast=False)
    stripe = image("Stripe", w / 2, h * 0.72, w, h * 0.08, [1, 1, 1, 0.9], sprite="white", raycast=False)
    wheels = [image("Wheel%d" % k, fx * w, h, h * 0.42, h * 0.42, [0.12, 0.12, 0.14, 1], sprite="circle", raycast=False)
              for k, fx in enumerate((0.2, 0.78))]
    return image(name, x, y, w, h, body, raycast=False, children=win + [door, stripe] + wheels)


def slide_person(name, x, y, shirt):
    return image(name, x, y, 10, 26, shirt, sprite="white", raycast=False,
                 children=[image("Head", 5, -7, 12, 12, [0.93, 0.76, 0.6, 1], sprite="circle", raycast=False)])


def slide_ground(sky):
    return [image("Sky", 240, 80, 480, 160, sky, sprite="white", raycast=False),
            image("Pavement", 240, 172, 480, 24, [0.82, 0.82, 0.80, 1], sprite="white", raycast=False),
            image("Road", 240, 222, 480, 76, [0.32, 0.34, 0.38, 1], sprite="white", raycast=False)] + [
            image("Lane%d" % k, 40 + 100 * k, 224, 50, 5, [1, 1, 1, 0.9], sprite="white", raycast=False) for k in range(5)]


def slide_pictures(i):
    if i == 0:  # a bus at a stop, a passenger waiting, towers behind
        towers = [image("Tower%d" % k, 50 + 95 * k, 160 - hgt / 2, 70, hgt, c, sprite="white", raycast=False)
                  for k, (hgt, c) in enumerate([(120, [0.55, 0.6, 0.68, 1]), (90, [0.8, 0.55, 0.45, 1]), (140, [0.7, 0.68, 0.6, 1]),
                                                (100, [0.5, 0.58, 0.66, 1]), (125, [0.75, 0.6, 0.5, 1])])]
        stop = [image("StopPole", 380, 140, 4, 56, [0.3, 0.3, 0.32, 1], sprite="white", raycast=False),
                image("StopSign", 380, 112, 26, 26, [0.2, 0.55, 0.75, 1], sprite="circle", raycast=False)]
        return slide_ground([0.62, 0.80, 0.92, 1]) + towers + stop + [
            slide_person("Passenger", 402, 160, [0.9, 0.45, 0.35, 1]), slide_bus("Bus", 220, 186, 250, [0.95, 0.75, 0.2, 1])]
    if i == 1:  # a bus leaving a ramp
        ramp = [image("Ramp%d" % k, 60 + 14 * k, 184 - 6 * k, 28, 12 * k + 12, [0.85, 0.3, 0.25, 1], sprite="white", raycast=False)
                for k in range(7)]
        lines = [image("Speed%d" % k, 150 - 20 * k, 70 + 16 * k, 60, 4, [1, 1, 1, 0.8], sprite="white", raycast=False) for k in range(3)]
        return slide_ground([0.98, 0.78, 0.55, 1]) + ramp + lines + [
            image("Sun", 420, 50, 56, 56, [1, 0.9, 0.5, 1], sprite="circle", raycast=False),
            slide_bus("Bus", 280, 90, 200, [0.2, 0.55, 0.75, 1]),
            image("Landing", 420, 190, 120, 18, [0.85, 0.3, 0.25, 1], sprite="white", raycast=False)]
    if i == 2:  # a row of buses in the garage
        colours = [[0.95, 0.75, 0.2, 1], [0.2, 0.55, 0.75, 1], [0.3, 0.68, 0.45, 1], [0.9, 0.45, 0.35, 1]]
        return [image("Wall", 240, 100, 480, 200, [0.78, 0.80, 0.84, 1], sprite="white", raycast=False),
                image("Floor", 240, 235, 480, 70, [0.45, 0.47, 0.52, 1], sprite="white", raycast=False)] + [
                image("Bay%d" % k, 60 + 120 * k, 170, 6, 120, [1, 1, 1, 0.5], sprite="white", raycast=False) for k in range(4)] + [
                slide_bus("Bus%d" % k, 60 + 120 * k + 60 - 60, 196 - 14 * (k % 2), 108, c) for k, c in enumerate(colours)]
    # coins and a star over a bus
    coins = [image("Coin%d" % k, 90 + 70 * k, 70 + 18 * (k % 2), 44, 44, [1, 0.82, 0.25, 1], sprite="coin", raycast=False) for k in range(5)]
    return slide_ground([0.52, 0.42, 0.68, 1]) + coins + [
        image("Star", 420, 40, 40, 40, [1, 0.95, 0.6, 1], sprite="star", raycast=False),
        slide_bus("Bus", 240, 186, 230, [0.3, 0.68, 0.45, 1])]
# The shared backdrop brings its own camera and sun.
own_view = [] if "prefab" in backdrop else [camera((0, 2.2, -6), (10, 0, 0)), LIGHT]
write(M, own_view + [
    backdrop, CLICK,
    # The direct ad-network controller and its two button routers; the controller keeps itself
    # alive across scene changes and later copies remove themselves.
    {"prefab": "ads_admob"}, {"prefab": "ads_controllers"},
    SETTINGS,
    {"name": M, "components": [{"type": "MainMenuScriptNew", "fields": dict({
        "MainMenuButtons": "Canvas/MainMenuButtons", "RateUsDialog": "Canvas/RateUsDialog", "ExitDialog": "Canvas/ExitDialog"},
        **overlay_fields(speed=100))},
        {"type": "StarsTotal", "fields": {"TotalText": "Canvas/StarsBand/StarsTotal"}},
        {"type": "AllLevelsComplete", "fields": {"Dialog": "Canvas/AllLevelsDialog",
                                                 "MessageText": "Canvas/AllLevelsDialog/Panel/Message"}}]},
    canvas([
        text("Title", 250, ROW_Y + 4, 440, 88, "BUSLINE", 64, align="MiddleLeft"),
        # The player's record over every level (game/progress/LevelStarsDisplay's StarsTotal).
        image("StarsBand", 1030, 210, 380, 56, [0.05, 0.07, 0.1, 0.72], raycast=False, ax=1,
              children=[text("StarsTotal", 190, 28, 370, 50, "", 26, AMBER)]),
        {"name": "Slideshow", "components": [rt(300, 330, 480, 270), {"type": "MainMenuAnimationScript", "fields": {
            "img1": "Canvas/Slideshow/Picture1", "img2": "Canvas/Slideshow/Picture2",
            "img3": "Canvas/Slideshow/Picture3", "img4": "Canvas/Slideshow/Picture4", "currentImg": 1}}],
         "children": [image("Picture%d" % (i + 1), 240, 135, 480, 270, c, active=(i == 0), raycast=False,
                            children=slide_pictures(i) + [image("CaptionBand", 240, 246, 480, 48, [0.05, 0.07, 0.1, 0.55], sprite="white", raycast=False),
                                                          text("Caption", 240, 246, 440, 44, s, 26)])
                      for i, (s, c) in enumerate(slides)]},
        {"name": "MainMenuButtons", "components": [rt(0, 0, 0, 0, True)], "children": [
            button("PlayButton", 1060, 560, 320, 130, "PLAY", M, "MainMenuScriptNew.PlayButtonClicked", size=48, ax=1,
                   role="default"),
            button("QuitButton", 1190, ROW_Y, 150, ROW_H, "Quit", M, "MainMenuScriptNew.QuitButtonClicked", color=SLATE, ax=1),
            button("RateButton", 120, 650, 200, 88, "Rate us", M, "MainMenuScriptNew.inhouseAdd", color=AMBER, size=26),
            button("StoreButton", 335, 650, 200, 88, "Updates", M, "MainMenuScriptNew.NewGameButtonClicked", color=SLATE, size=26),
            button("RewardsButton", 550, 650, 200, 88, "Rewards", M, "MainMenuScriptNew.MoreAppsButtonClicked", color=SLATE, size=26),
            button("ExchangeButton", 765, 650, 200, 88, "Exchange", M, "MainMenuScriptNew.OpenExchange", color=SLATE, size=26),
            button("GameServicesButton", 1060, 430, 320, 88, "Achievements", M, "MainMenuScriptNew.GameServicesClicked", color=SLATE, size=26, ax=1),
            button("SettingsButton", 1060, 320, 320, 88, "Settings", "Settings", "SettingsScript.OpenSettings", color=SLATE, size=26, ax=1)]},
        dialog("RateUsDialog", "Enjoying Busline?\nA quick rating helps other drivers find us.", [
            button("LikeButton", 190, 300, 260, 90, "Rate now", M, "MainMenuScriptNew.LikeButtonClicked", color=AMBER),
            button("LaterButton", 490, 300, 260, 90, "Later", M, "MainMenuScriptNew.LaterButtonClicked", color=SLATE, role="default")]),
        # The end of the game, shown once (game/progress/AllLevelsComplete).
        dialog("AllLevelsDialog", "", [
            button("CloseButton", 340, 300, 300, 90, "Drive on", M, "AllLevelsComplete.CloseClicked", color=AMBER)]),
        dialog("ExitDialog", "Leave Busline?\nYour progress is saved.", [
            button("YesButton", 190, 300, 260, 90, "Yes, quit", M, "MainMenuScriptNew.YesButtonClicked", color=CORAL),
            button("NoButton", 490, 300, 260, 90, "No, stay", M, "MainMenuScriptNew.NoButtonClicked", color=TEAL, role="both")]),
        LOADING])])

# ---------------- mode selection
MS = "ModeSelection"
write(MS, [
    camera(), CLICK,
    {"name": MS, "components": [{"type": "ModeSelectionScript", "fields": overlay_fields(speed=200)}]},
    canvas([image("Background", 0, 0, 0, 0, BG, stretch=True),
            title("Choose a mode", 52),
            button("CityStuntButton", 400, 380, 440, 300, None, MS, "ModeSelectionScript.cityStuntMode", ax=0.5, extra=[
                text("Name", 220, 110, 400, 70, "City Stunt", 44), text("About", 220, 200, 400, 80, "Roam the city and its ramps freely", 26)]),
            button("StuntButton", 880, 380, 440, 300, None, MS, "ModeSelectionScript.StuntMode", color=AMBER, ax=0.5, role="default", extra=[
                text("Name", 220, 110, 400, 70, "Stunt Levels", 44), text("About", 220, 200, 400, 80, "55 levels, one after another", 26)]),
            back_button(MS, "ModeSelectionScript.backbuttonclicked"),
            LOADING])])

# ---------------- level selection
LS = "LevelSelection"
# 11x5 buttons of 96, 12 apart across and 10 down, starting 12 below the top row (rows end at 680).
COLS, SIZE, STEP, ROW_STEP = 11, 96, 108, 106
GRID_TOP = ROW_Y + ROW_H // 2 + 12
def cell(i):
    return (640 - (COLS - 1) * STEP // 2 + (i % COLS) * STEP, GRID_TOP + SIZE // 2 + (i // COLS) * ROW_STEP)
# Each open level shows the stars it has earned under its number (game/progress/LevelStarsDisplay).
levels = [button("Level%d" % (i + 1), *cell(i), SIZE, SIZE, str(i + 1), LS, "LevelSelectionScript.LevelButtonClicked", arg=i, size=32, ax=0.5,
                 extra=[text("Stars", SIZE // 2, SIZE - 15, SIZE, 24, "", 20, AMBER)])
          for i in range(55)]
# A locked level covers its button with a dark tile: a small light padlock over the level's
# number, both readable (the button's own number would show through the padlock's shackle).
# The tile has the button's own shape, so none of the button's colour shows at its corners.
# A level with a replay offers it from a small play button on its tile's corner.
replays = [button("Replay%d" % (i + 1), cell(i)[0] + 32, cell(i)[1] - 32, 32, 32, None, LS, "LevelStarsDisplay.WatchReplayClicked",
                  arg=i, color=SLATE, active=False, ax=0.5, extra=[image("Icon", 16, 16, 20, 20, WHITE, sprite="play", raycast=False)])
           for i in range(55)]
locks = [image("Lock%d" % (i + 1), *cell(i), SIZE, SIZE, [0.2, 0.24, 0.3, 1], sprite="button", ax=0.5, children=[
    image("Padlock", SIZE // 2, 34, 44, 44, [0.72, 0.78, 0.86, 1], sprite="lock", raycast=False),
    text("Number", SIZE // 2, SIZE - 24, SIZE, 34, str(i + 1), 28, [0.86, 0.9, 0.95, 1])]) for i in range(55)]
write(LS, [
    camera(), CLICK,
    {"name": LS, "components": [{"type": "LevelSelectionScript", "fields": overlay_fields(speed=100)},
                                {"type": "LevelStarsDisplay", "fields": {
                                    "StarLabels": ["Canvas/Levels/Level%d/Stars" % (i + 1) for i in range(55)],
                                    "TotalText": "Canvas/StarsTotal",
                                    "ReplayButtons": ["Canvas/Replays/Replay%d" % (i + 1) for i in range(55)],
                                    "MessageText": "Canvas/ReplayMessage"}}]},
    canvas([image("Background", 0, 0, 0, 0, BG, stretch=True),
            title("Choose a level", 48, w=700),
            text("StarsTotal", 1150, ROW_Y, 220, ROW_H, "", 30, AMBER, align="MiddleRight", ax=1),
            {"name": "Levels", "components": [rt(0, 0, 0, 0, True)], "children": levels},
            # Drawn over the buttons: a lock takes the press, so a locked level cannot be chosen.
            {"name": "Locks", "components": [rt(0, 0, 0, 0, True)], "children": locks},
            {"name": "Replays", "components": [rt(0, 0, 0, 0, True)], "children": replays},
            text("ReplayMessage", 640, 700, 1200, 30, "", 22, AMBER, ax=0.5),
            back_button(LS, "LevelSelectionScript.BackButtonClicked"),
            LOADING])])

# ---------------- environment selection (the scrolling layout's second step)
ES = "Environment Selection"
envs = [("City", "Busy streets, traffic lights", TEAL), ("Harbour", "Cranes, docks and sea wind", SLATE), ("Hills", "Winding roads and ramps", AMBER)]
write(ES, [
    camera(), CLICK,
    {"name": "EnvironmentSelection", "components": [{"type": "EnvironmentHandler"}]},
    canvas([image("Background", 0, 0, 0, 0, BG, stretch=True),
            title("Choose a place", 52),
            {"name": "Environments", "components": [rt(0, 0, 0, 0, True)], "children": [
                button("Environment%d" % (i + 1), 260 + i * 380, 380, 340, 260, None, "EnvironmentSelection",
                       "EnvironmentHandler.EnvironmentButtonClicked", arg=i + 1, color=c, ax=0.5, extra=[
                           text("Name", 170, 90, 300, 60, n, 40), text("About", 170, 170, 300, 70, a, 24)])
                for i, (n, a, c) in enumerate(envs)]},
            back_button("EnvironmentSelection", "EnvironmentHandler.BackButtonClicked")])])

# ---------------- garage
G = "BusSelection"
names = ["City Hopper", "Metro Line", "Blue Arrow", "Night Owl", "Harbour Shuttle", "Green Runner", "School Run",
         "Airport Express", "Hill Climber", "Double Decker", "Coastal Liner", "Red Comet", "Midnight Star",
         "Thunder Coach", "Royal Tourer", "Golden Flyer"]
prices = [1000, 1500, 2000, 3000, 4000, 5500, 7500, 10000, 13500, 18000, 24000, 32000, 43000, 58000, 78000]
buses = [{"name": "Bus%d" % (n + 4), "active": n == 1, "components": [{"type": "MeshRenderer", "fields": {"mesh": "bus", "number": n}}]}
         for n in range(1, 17)]
infos = [image("busInfo%d" % (n + 4), 230, 560, 400, 200, [0.94, 0.95, 0.97, 0.92], active=n == 1, raycast=False, children=[
    text("Name", 200, 50, 360, 50, "%d. %s" % (n, names[n - 1]), 30, INK),
    text("Stats", 200, 130, 360, 90, "Seats %d   Top speed %d km/h\nHandling %d/4" % (24 + 2 * n, 70 + 3 * n, 1 + (n - 1) // 4), 22, INK)])
    for n in range(1, 17)]
gf = {"cashText": "Canvas/CashPanel/cashText", "BuyButton": "Canvas/BuyButton", "Locked": "Canvas/Locked",
      "busPrices": prices, "BusPriceText": "Canvas/BusPriceText", "BuyDialog": "Canvas/BuyDialog",
      "NotEnoughCashDialog": "Canvas/NotEnoughCashDialog", "WatchVideo": "Canvas/WatchVideo",
      "RewardSuccess": "Canvas/RewardSuccess", "RewardFailed": "Canvas/RewardFailed",
      "leftButton": "Canvas/leftButton", "rightButton": "Canvas/rightButton"}
for n in range(1, 17):
    gf["Bus%d" % (n + 4)] = "Turntable/Bus%d" % (n + 4)
    gf["busInfo%d" % (n + 4)] = "Canvas/BusInfo/busInfo%d" % (n + 4)
gf.update(overlay_fields(speed=66.7))
gf.update({"currentBus": 1, "currentlevel": 0})
close = lambda dname: [{"type": "DialogPanel"}]
write(G, [
    camera((0, 3.6, -19), (7, 0, 0)), LIGHT, CLICK,
    {"name": "GarageFloor", "components": [{"type": "MeshRenderer", "fields": {"mesh": "box", "width": 30, "height": 0.1, "depth": 30,
                                                                            "color": [0.55, 0.58, 0.62, 1], "isStatic": True}}]},
    {"name": "Turntable", "position": [0, 0.1, 0], "components": [{"type": "BusRotation"}], "children": buses},
    {"name": G, "components": [{"type": "BusSelectionScriptNew", "fields": gf}]},
    canvas([
        title("Garage", 48, w=300, x=330, ax=0),
        image("CashPanel", 1130, ROW_Y, 260, ROW_H, [0.1, 0.13, 0.18, 0.85], raycast=False, ax=1, children=[
            text("CashLabel", 60, 42, 100, 60, "Cash", 24, [0.75, 0.82, 0.9, 1]),
            text("cashText", 170, 42, 150, 60, " 0", 32, AMBER, "MiddleLeft")]),
        button("FreeCashButton", 1130, ROW_Y + ROW_H + 12, 260, 84, "+1000 cash", G, "BusSelectionScriptNew.WatchVideoClick", color=AMBER, size=26, ax=1),
        button("leftButton", 100, 340, 120, 120, None, G, "BusSelectionScriptNew.LeftButtonClicked", sprite="arrow_left", color=WHITE, active=False),
        button("rightButton", 1180, 340, 120, 120, None, G, "BusSelectionScriptNew.RightButtonClicked", sprite="arrow_right", color=WHITE, ax=1),
        {"name": "BusInfo", "components": [rt(0, 0, 0, 0, True)], "children": infos},
        image("Locked", 640, 300, 150, 150, [1, 1, 1, 0.9], sprite="lock", active=False, raycast=False, ax=0.5),
        text("BusPriceText", 640, 560, 300, 60, "", 36, AMBER, ax=0.5),
        button("BuyButton", 640, 648, 260, 90, "Buy", G, "BusSelectionScriptNew.BuyButtonClicked", color=AMBER, active=False, ax=0.5),
        button("SelectButton", 1080, 648, 300, 100, "Drive", G, "BusSelectionScriptNew.SelectButtonClicked", size=38, ax=1, role="default"),
        back_button(G, "BusSelectionScriptNew.BackButtonClicked"),
        dialog("BuyDialog", "Buy this bus?\nThe price comes out of your cash.", [
            button("YesButton", 190, 300, 260, 90, "Buy it", G, "BusSelectionScriptNew.YesButtonClickedBuyDialog", color=AMBER, role="default"),
            button("NoButton", 490, 300, 260, 90, "Not now", G, "BusSelectionScriptNew.NoButtonClickedBuyDialog", color=SLATE, role="cancel")]),
        dialog("NotEnoughCashDialog", "Not enough cash yet.\nFinish levels or watch a video to earn more.", [
            button("OkButton", 340, 300, 260, 90, "OK", G, "BusSelectionScriptNew.OkButtonNotEnoughCash", role="both")]),
        dialog("WatchVideo", "Watch a short video\nand get 1000 cash?", [
            button("WatchButton", 190, 300, 260, 90, "Watch", G, "BusSelectionScriptNew.showAdd", color=AMBER, role="default"),
            button("NoThanksButton", 490, 300, 260, 90, "No thanks", "Canvas/WatchVideo", "DialogPanel.Close", color=SLATE, role="cancel")],
            extra_components=close("WatchVideo")),
        dialog("RewardSuccess", "Thanks for watching!\n1000 cash added.", [
            button("OkButton", 340, 300, 260, 90, "Great", "Canvas/RewardSuccess", "DialogPanel.Close", role="both")],
            extra_components=close("RewardSuccess")),
        dialog("RewardFailed", "The video ended early,\nso no cash this time.", [
            button("OkButton", 340, 300, 260, 90, "OK", "Canvas/RewardFailed", "DialogPanel.Close", color=SLATE, role="both")],
            extra_components=close("RewardFailed")),
        LOADING])])
print("ok")
