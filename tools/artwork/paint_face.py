#!/usr/bin/python3
"""Paints the Caldrith Cinderhaul face: the skin (the whole pedal seen from straight above)
and the three-way toggle's sprite (lever up, middle, down).

Everything is drawn from code: height fields for every raised or sunken part, lit by one
studio light from the top left, with enamel, brass, nickel and bakelite materials. The
texture noise comes from fixed seeds, so every run writes the same pictures.

The five knob discs (radius 56 around each knob centre) are cut out and turned by the
editor, so everything inside them is lit from straight above and is round: the knob, its
soft shadow and the turned brass collar it stands in. Scales and names sit outside.

The lamp is painted lit; the editor darkens it when the pedal is off.

Usage: paint_face.py OUTPUT_DIR   (writes skin.png and toggle.png there)
"""

import json
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

# ----------------------------------------------------------------------------------------------
# Canvas and layout (skin pixels)

SIZE = 1254
SS = 2                      # supersampling: everything is painted at twice the size, then averaged
N = SIZE * SS
PX = 1.0 / SS               # one canvas pixel in skin pixels

BOX = (82.0, 37.0, 1173.0, 1178.0)   # the enclosure's top face
BOX_RADIUS = 64.0

# Where the controls sit: the same file the pedal's definition reads, so the picture and the
# controls laid over it cannot drift apart.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "face-geometry.json")) as f:
    GEOMETRY = json.load(f)

KNOB_Y = float(GEOMETRY["knobs"]["y"])
KNOBS = list(zip((float(x) for x in GEOMETRY["knobs"]["centresX"]), ["Boiler", "Pressure", "Firebox", "Draft", "Volume"]))
KNOB_CUT = float(GEOMETRY["knobs"]["radius"])   # the disc the editor turns
KNOB_R = 46.0               # the knob itself
COLLAR_R = 59.0             # the turned collar the knob stands in (reaches past the cut)
SWEEP = GEOMETRY["knobs"]["sweepDegrees"] / 2.0   # degrees either side of straight up

LAMP = (float(GEOMETRY["lamp"]["x"]), float(GEOMETRY["lamp"]["y"]))
LENS_R = float(GEOMETRY["lamp"]["lensRadius"])
GLOW_R = float(GEOMETRY["lamp"]["radius"])    # as far as the editor's shade reaches

FOOT = (float(GEOMETRY["footSwitch"]["x"]), float(GEOMETRY["footSwitch"]["y"]))

_toggle = GEOMETRY["toggle"]
TOGGLE_RECT = (_toggle["spriteX"], _toggle["spriteY"], _toggle["frameWidth"], _toggle["frameHeight"])
TOGGLE_C = (TOGGLE_RECT[0] + TOGGLE_RECT[2] / 2.0, TOGGLE_RECT[1] + TOGGLE_RECT[3] / 2.0)
TOGGLE_NAMES = ["Bridge", "Rail", "Ship"]

FONT_DIR = "/usr/share/texmf/fonts/opentype/public/tex-gyre"
FONT_BOLD = os.path.join(FONT_DIR, "texgyreschola-bold.otf")

LIGHT = np.array([-0.42, -0.55, 0.72])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
HALF = LIGHT + np.array([0.0, 0.0, 1.0])
HALF = HALF / np.linalg.norm(HALF)

ENAMEL = np.array([0.105, 0.215, 0.155])      # deep locomotive green
GOLD = np.array([0.93, 0.76, 0.42])           # sign-writer's gold for lettering and lining
CREAM = np.array([0.96, 0.92, 0.80])
BRASS = np.array([0.86, 0.66, 0.33])
NICKEL = np.array([0.80, 0.80, 0.78])
BAKELITE = np.array([0.030, 0.026, 0.024])


# ----------------------------------------------------------------------------------------------
# Helpers


class Window:
    """A rectangle of the canvas with skin-pixel coordinates for every canvas pixel in it."""

    def __init__(self, x0, y0, x1, y1):
        self.i0 = max(0, int(math.floor(y0 * SS)))
        self.i1 = min(N, int(math.ceil(y1 * SS)))
        self.j0 = max(0, int(math.floor(x0 * SS)))
        self.j1 = min(N, int(math.ceil(x1 * SS)))
        ys = (np.arange(self.i0, self.i1, dtype=np.float64) + 0.5) / SS
        xs = (np.arange(self.j0, self.j1, dtype=np.float64) + 0.5) / SS
        self.X, self.Y = np.meshgrid(xs, ys)

    @property
    def sl(self):
        return (slice(self.i0, self.i1), slice(self.j0, self.j1))

    @staticmethod
    def around(cx, cy, r):
        return Window(cx - r, cy - r, cx + r, cy + r)


def cover(d, soft=PX):
    """Antialiased coverage of a shape from its signed distance (negative inside)."""
    return np.clip(0.5 - d / soft, 0.0, 1.0)


def smoothstep(a, b, x):
    t = np.clip((x - a) / (b - a), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def rounded_rect_sd(X, Y, x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    qx = np.abs(X - cx) - hx
    qy = np.abs(Y - cy) - hy
    return np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + np.minimum(np.maximum(qx, qy), 0) - r


def incurved_panel_sd(X, Y, x0, y0, x1, y1, r):
    """A rectangle whose corners are cut in by quarter circles, as in locomotive lining."""
    d = np.maximum(np.maximum(x0 - X, X - x1), np.maximum(y0 - Y, Y - y1))
    for cx in (x0, x1):
        for cy in (y0, y1):
            d = np.maximum(d, r - np.hypot(X - cx, Y - cy))
    return d


def ellipse_sd(X, Y, cx, cy, a, b):
    # Good enough near the outline for the gentle ellipses used here.
    k = np.hypot((X - cx) / a, (Y - cy) / b)
    return (k - 1.0) * min(a, b)


def hexagon_sd(X, Y, cx, cy, across_flats, angle=0.0):
    px, py = X - cx, Y - cy
    c, s = math.cos(angle), math.sin(angle)
    px, py = c * px + s * py, -s * px + c * py
    d = None
    for k in range(6):
        a = k * math.pi / 3
        e = px * math.cos(a) + py * math.sin(a) - across_flats / 2
        d = e if d is None else np.maximum(d, e)
    return d


def blur(a, sigma_px):
    """Gaussian blur with sigma in skin pixels."""
    return ndimage.gaussian_filter(a, sigma_px * SS, mode="nearest")


def noise(shape, seed, sigma_px, stretch=(1.0, 1.0)):
    rng = np.random.default_rng(seed)
    n = rng.standard_normal(shape)
    n = ndimage.gaussian_filter(n, (sigma_px * SS * stretch[1], sigma_px * SS * stretch[0]), mode="wrap")
    return n / (n.std() + 1e-9)


def normals(h):
    gy, gx = np.gradient(h, PX)
    nz = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    return -gx * nz, -gy * nz, nz


def lit(nx, ny, nz, light=LIGHT):
    return np.clip(nx * light[0] + ny * light[1] + nz * light[2], 0.0, 1.0)


def half(nx, ny, nz):
    return np.clip(nx * HALF[0] + ny * HALF[1] + nz * HALF[2], 0.0, 1.0)


def metal(nx, ny, nz, albedo, contrast=1.0, shine=60.0, specular=0.9, flat=0.62):
    """A polished metal under a soft box at the top left: brightness follows how much the surface
    faces the box, with a white hot spot where it mirrors the light straight at the camera."""
    l = lit(nx, ny, nz)
    base = flat + contrast * 1.7 * (l - LIGHT[2]) - 0.35 * (1 - nz)
    base = np.clip(base, 0.04, 1.4)
    s = specular * half(nx, ny, nz) ** shine
    return albedo[None, None, :] * base[..., None] + s[..., None]


def paint(img, win, colour, alpha):
    """Lay colour (rgb or per-pixel rgb) over the window with coverage alpha."""
    target = img[win.sl]
    colour = np.asarray(colour, dtype=np.float64)
    if colour.ndim == 1:
        colour = colour[None, None, :]
    a = alpha[..., None]
    target[...] = target * (1 - a) + colour * a


def darken(img, win, amount):
    img[win.sl] *= (1 - np.clip(amount, 0, 1))[..., None]


_font_cache = {}


def font(path, size):
    key = (path, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(path, int(round(size * SS)))
    return _font_cache[key]


def text_mask(text, path, size, cx, cy, tracking=0.0, anchor_x="m"):
    """Coverage of a line of text on the whole canvas, its cap height centred on cy.
    anchor_x "m" centres it on cx, "l" starts it at cx."""
    f = font(path, size)
    # Measure letter by letter so that tracking (extra space between letters) can be applied.
    widths = [f.getlength(ch) for ch in text]
    kern_total = f.getlength(text) - sum(widths)
    total = sum(widths) + kern_total + tracking * SS * (len(text) - 1)
    cap = f.getbbox("H", anchor="ls")
    cap_h = -cap[1]
    x = cx * SS - (total / 2 if anchor_x == "m" else 0)
    baseline = cy * SS + cap_h / 2
    im = Image.new("L", (N, N), 0)
    d = ImageDraw.Draw(im)
    if tracking == 0.0:
        d.text((x, baseline), text, font=f, fill=255, anchor="ls")
    else:
        for ch, w in zip(text, widths):
            d.text((x, baseline), ch, font=f, fill=255, anchor="ls")
            x += w + tracking * SS
    return np.asarray(im, dtype=np.float64) / 255.0


def text_width(text, path, size, tracking=0.0):
    f = font(path, size)
    return (f.getlength(text) + tracking * SS * (len(text) - 1)) / SS


# ----------------------------------------------------------------------------------------------
# The face


def paint_background(img):
    w = Window(0, 0, SIZE, SIZE)
    r = np.hypot(w.X - SIZE / 2, w.Y - SIZE / 2) / SIZE
    v = 0.085 - 0.05 * r
    img[...] = np.stack([v * 1.0, v * 0.93, v * 0.86], axis=-1)
    d = rounded_rect_sd(w.X, w.Y, *BOX, BOX_RADIUS)
    # The box stands on the bench: a wide soft shadow below and to the right.
    sh = blur(cover(rounded_rect_sd(w.X - 10, w.Y - 16, *BOX, BOX_RADIUS)), 18)
    img *= (1 - 0.85 * sh)[..., None]
    return d


def gold_leaf(win, mask, seed):
    """Sign-writer's gold: a warm gradient with a little grain, bright along the top."""
    g = noise(mask.shape, seed, 1.2)
    shade = 0.92 + 0.06 * g - 0.10 * (win.Y - win.Y.min()) / max(1.0, win.Y.max() - win.Y.min())
    return GOLD[None, None, :] * shade[..., None]


def face_albedo(w, box_sd):
    """The enamel with everything painted on it: lining, knob scales, names."""
    alb = np.empty(w.X.shape + (3,))
    g = noise(w.X.shape, 11, 40.0)
    alb[...] = ENAMEL[None, None, :] * (1 + 0.018 * g)[..., None]

    # Lining: a thin gold line a little way in from the edge.
    inset = 27.0
    d = rounded_rect_sd(w.X, w.Y, BOX[0] + inset, BOX[1] + inset, BOX[2] - inset, BOX[3] - inset, BOX_RADIUS - inset + 8)
    paint(alb, Window(0, 0, SIZE, SIZE), GOLD * 0.95, cover(np.abs(d) - 1.6))

    # Knob scales: eleven ticks over the sweep, longer at the ends and in the middle.
    for cx, _ in KNOBS:
        kw = Window.around(cx, KNOB_Y, 90)
        for k in range(11):
            a = math.radians(-SWEEP + k * (2 * SWEEP / 10))
            major = k in (0, 5, 10)
            r0, r1 = 63.0, (75.0 if major else 70.0)
            half_w = 1.9 if major else 1.3
            ux, uy = math.sin(a), -math.cos(a)
            px, py = kw.X - cx, kw.Y - KNOB_Y
            along = px * ux + py * uy
            across = np.abs(-px * uy + py * ux)
            dd = np.maximum(np.maximum(r0 - along, along - r1), across - half_w)
            paint(alb, kw, CREAM * 0.92, cover(dd))
        # Dots at the two ends of the sweep.
        for a in (-SWEEP, SWEEP):
            ux, uy = math.sin(math.radians(a)), -math.cos(math.radians(a))
            dd = np.hypot(kw.X - (cx + 83 * ux), kw.Y - (KNOB_Y + 83 * uy)) - 3.2
            paint(alb, kw, CREAM * 0.92, cover(dd))

    # Painted lettering: a dark keyline under gold, as a sign-writer would do it.
    def letter(text, size, cx, cy, tracking=0.0, path=FONT_BOLD, anchor_x="m"):
        m = text_mask(text, path, size, cx, cy, tracking, anchor_x)
        shadow = np.clip(ndimage.shift(m, (1.6 * SS, 1.4 * SS), order=1), 0, 1)
        paint(alb, Window(0, 0, SIZE, SIZE), np.array([0.015, 0.025, 0.02]), shadow * 0.85)
        paint(alb, Window(0, 0, SIZE, SIZE), gold_leaf(Window(0, 0, SIZE, SIZE), m, 23), m)

    for cx, name in KNOBS:
        letter(name, 34, cx, KNOB_Y + 105, tracking=0.6)

    # A lined panel with cut-in corners round the lamp and the foot switch.
    panel = incurved_panel_sd(w.X, w.Y, 466, 682, 786, 934, 24)
    paint(alb, Window(0, 0, SIZE, SIZE), GOLD * 0.9, cover(np.abs(panel) - 1.4))
    paint(alb, Window(0, 0, SIZE, SIZE), np.array([0.02, 0.03, 0.025]), cover(np.abs(panel + 7.0) - 1.0))

    letter("STEAM  OVERDRIVE", 30, SIZE / 2 + 0.5, 634, tracking=5.0)

    # The three-way switch: its positions to the right, top to bottom, in a lined panel.
    tx = TOGGLE_RECT[0] + TOGGLE_RECT[2] + 4
    for k, name in enumerate(TOGGLE_NAMES):
        letter(name, 22, tx, 1028 + 25 * k, anchor_x="l")
    return alb


def face_height(w, box_sd):
    """The enclosure's top: a rounded edge, orange-peel enamel and a ring of rivets."""
    bevel = 20.0
    t = np.clip(-box_sd / bevel, 0, 1)
    h = bevel * 0.55 * np.sqrt(1 - (1 - t) ** 2)
    h += 0.05 * noise(w.X.shape, 5, 2.5)
    rivets = []
    x0, y0, x1, y1 = BOX
    inset = 17.0
    def row(ax, ay, bx, by, count):
        for k in range(count):
            f = k / (count - 1)
            rivets.append((ax + (bx - ax) * f, ay + (by - ay) * f))
    row(x0 + 70, y0 + inset, x1 - 70, y0 + inset, 17)
    row(x0 + 70, y1 - inset, x1 - 70, y1 - inset, 17)
    row(x0 + inset, y0 + 70, x0 + inset, y1 - 70, 17)
    row(x1 - inset, y0 + 70, x1 - inset, y1 - 70, 17)
    rivet_mask = np.zeros_like(h)
    for rx, ry in rivets:
        win = Window.around(rx, ry, 9)
        r = np.hypot(win.X - rx, win.Y - ry)
        dome = np.sqrt(np.clip(1 - (r / 6.5) ** 2, 0, 1)) * 3.2
        h[win.sl] = np.maximum(h[win.sl], 11.0 + dome * cover(r - 6.5))
        rivet_mask[win.sl] = np.maximum(rivet_mask[win.sl], cover(r - 6.5))
    return h, rivet_mask


def shade_enamel(img, w, alb, h, box_sd, rivet_mask):
    nx, ny, nz = normals(h)
    l = lit(nx, ny, nz)
    # Soft box reflection across the gloss: brighter toward the top left.
    sheen = 0.5 + 0.5 * np.tanh((-(w.X - 300) * 0.7 - (w.Y - 250)) / 500.0)
    diffuse = 0.30 + 0.95 * l
    specular = 0.55 * half(nx, ny, nz) ** 90 + 0.05 * sheen
    # Little contact shadow round each rivet.
    rs = blur(np.roll(np.roll(rivet_mask, int(2.0 * SS), 0), int(1.6 * SS), 1), 1.6)
    occl = 1 - 0.55 * np.clip(rs - rivet_mask, 0, 1)
    col = alb * (diffuse * occl)[..., None] + specular[..., None] * np.array([0.95, 0.97, 1.0])
    inside = cover(box_sd)
    paint(img, w, col, inside)


def drop_shadow(img, win, mask, dx, dy, sigma, strength):
    m = np.roll(np.roll(mask, int(round(dy * SS)), 0), int(round(dx * SS)), 1)
    s = blur(m, sigma) * strength
    darken(img, win, s)


def brushed(shape, seed, amount, horizontal=True):
    st = (14.0, 0.25) if horizontal else (0.25, 14.0)
    return 1 + amount * noise(shape, seed, 1.0, st)


def paint_nameplate(img):
    x0, y0, x1, y1 = 168.0, 352.0, 1087.0, 582.0
    win = Window(x0 - 40, y0 - 40, x1 + 40, y1 + 40)
    X, Y = win.X, win.Y
    d = rounded_rect_sd(X, Y, x0, y0, x1, y1, 26)
    plate = cover(d)
    drop_shadow(img, win, plate, 5, 7, 6, 0.6)

    rim_w = 15.0
    inner = d + rim_w
    # Height: the plate, its raised rounded rim and the cast letters.
    t = np.clip(-d / rim_w, 0, 1)
    rim_profile = np.sin(np.pi * t) ** 0.7 * 3.5
    h = 3.0 + np.where(inner > 0, rim_profile, 0.0)

    top = text_mask("CALDRITH", FONT_BOLD, 50, SIZE / 2 + 0.5, 414, tracking=14.0)[win.sl]
    main = text_mask("CINDERHAUL", FONT_BOLD, 100, SIZE / 2 + 0.5, 508, tracking=4.0)[win.sl]
    letters = np.clip(top + main, 0, 1)
    lh = blur(letters, 0.9)
    h = h + 2.8 * smoothstep(0.15, 0.85, lh)

    # Slotted brass screws at the ends.
    screws = [(x0 + 44, (y0 + y1) / 2), (x1 - 44, (y0 + y1) / 2)]
    screw_mask = np.zeros_like(h)
    slot = np.zeros_like(h)
    for (sx, sy), ang in zip(screws, (0.5, -0.9)):
        r = np.hypot(X - sx, Y - sy)
        dome = np.sqrt(np.clip(1 - (r / 14.0) ** 2, 0, 1)) * 4.0
        m = cover(r - 14.0)
        h = np.maximum(h, (5.0 + dome) * m + h * (1 - m))
        u = (X - sx) * math.cos(ang) + (Y - sy) * math.sin(ang)
        v = -(X - sx) * math.sin(ang) + (Y - sy) * math.cos(ang)
        s = cover(np.maximum(np.abs(v) - 1.9, np.abs(u) - 12.5)) * m
        h -= 2.2 * s
        slot = np.maximum(slot, s)
        screw_mask = np.maximum(screw_mask, m)

    nx, ny, nz = normals(blur(h, 0.5))
    field = cover(inner) * (1 - letters) * (1 - screw_mask)
    brass_tex = brushed(h.shape, 31, 0.05)[..., None]
    brass = metal(nx, ny, nz, BRASS, contrast=1.1, shine=50, specular=0.7) * brass_tex
    polished = metal(nx, ny, nz, BRASS, contrast=1.2, shine=50, specular=0.8, flat=0.78)
    face = (letters * (1 - smoothstep(0.3, 0.9, blur(np.abs(np.gradient(lh, axis=0)) + np.abs(np.gradient(lh, axis=1)), 0.4) * 8)))[..., None]
    brass = brass * (1 - letters[..., None]) + (polished * face + brass * (1 - face)) * letters[..., None]
    # The letter faces are polished flat; the field between is black paint with a little texture.
    field_col = np.array([0.035, 0.03, 0.028])[None, None, :] * (0.9 + 0.25 * lit(nx, ny, nz))[..., None]
    field_col = field_col * (1 + 0.08 * noise(h.shape, 37, 0.8))[..., None] + (0.10 * half(nx, ny, nz) ** 20)[..., None]
    col = brass * (1 - field[..., None]) + field_col * field[..., None]
    # Letters cast a small shadow onto the black field.
    ls = np.roll(np.roll(letters, int(1.5 * SS), 0), int(1.2 * SS), 1)
    col *= (1 - 0.5 * blur(ls, 1.0) * field)[..., None]
    col *= (1 - 0.8 * slot)[..., None]
    # The rim throws a little shade onto the field near its top and left.
    rim_sh = blur(np.roll(np.roll(cover(-inner), int(2 * SS), 0), int(2 * SS), 1), 2.0)
    col *= (1 - 0.45 * rim_sh * field)[..., None]
    paint(img, win, col, plate)


def paint_works_plate(img):
    cx, cy, a, b = 292.0, 1043.0, 162.0, 82.0
    win = Window(cx - a - 30, cy - b - 30, cx + a + 30, cy + b + 30)
    X, Y = win.X, win.Y
    d = ellipse_sd(X, Y, cx, cy, a, b)
    plate = cover(d)
    drop_shadow(img, win, plate, 4, 6, 5, 0.6)
    rim_w = 11.0
    inner = d + rim_w
    t = np.clip(-d / rim_w, 0, 1)
    h = 2.5 + np.where(inner > 0, np.sin(np.pi * t) ** 0.7 * 3.0, 0.0)
    l1 = text_mask("QUORVANE", FONT_BOLD, 33, cx, cy - 18, tracking=4.0)[win.sl]
    l2 = text_mask("AUDIO", FONT_BOLD, 27, cx, cy + 25, tracking=12.0)[win.sl]
    bar = cover(np.maximum(np.abs(Y - (cy + 3.5)) - 1.5, np.abs(X - cx) - 62))
    letters = np.clip(l1 + l2 + bar, 0, 1)
    h = h + 2.5 * smoothstep(0.15, 0.85, blur(letters, 0.8))
    # Rivets either side.
    rmask = np.zeros_like(h)
    for rx in (cx - a + 27, cx + a - 27):
        r = np.hypot(X - rx, Y - cy)
        m = cover(r - 7.5)
        h = h * (1 - m) + (5.0 + 2.5 * np.sqrt(np.clip(1 - (r / 7.5) ** 2, 0, 1))) * m
        rmask = np.maximum(rmask, m)
    nx, ny, nz = normals(blur(h, 0.5))
    field = cover(inner) * (1 - letters) * (1 - rmask)
    brass = metal(nx, ny, nz, BRASS, contrast=1.1, shine=50, specular=0.7) * brushed(h.shape, 41, 0.05)[..., None]
    red = np.array([0.42, 0.055, 0.035])  # vermilion field
    field_col = red[None, None, :] * (0.75 + 0.35 * lit(nx, ny, nz))[..., None]
    field_col = field_col * (1 + 0.035 * noise(h.shape, 43, 0.6))[..., None] + (0.08 * half(nx, ny, nz) ** 20)[..., None]
    col = brass * (1 - field[..., None]) + field_col * field[..., None]
    ls = np.roll(np.roll(letters, int(1.4 * SS), 0), int(1.1 * SS), 1)
    col *= (1 - 0.5 * blur(ls, 1.0) * field)[..., None]
    rim_sh = blur(np.roll(np.roll(cover(-inner), int(2 * SS), 0), int(2 * SS), 1), 2.0)
    col *= (1 - 0.45 * rim_sh * field)[..., None]
    paint(img, win, col, plate)


def paint_knob(img, cx, cy):
    """The collar, the knob's soft shadow and the knob, all round about the centre, pointer up."""
    win = Window.around(cx, cy, COLLAR_R + 14)
    X, Y = win.X - cx, win.Y - cy
    r = np.hypot(X, Y)
    theta = np.arctan2(X, -Y)   # 0 straight up, clockwise positive

    # The collar's own shadow on the enamel (outside the turning disc, so it may lean).
    collar = cover(r - COLLAR_R)
    drop_shadow(img, win, collar, 3, 4.5, 3.5, 0.55)

    # Turned brass collar: inside the disc its brightness depends on the radius only.
    rng = np.random.default_rng(71)
    rings = rng.standard_normal(4096)
    rings = ndimage.gaussian_filter1d(rings, 2.0)
    rings /= rings.std()
    turned = 1 + 0.03 * rings[np.clip((r * 40).astype(int), 0, 4095)]
    base = 0.50 + 0.10 * smoothstep(KNOB_R, COLLAR_R - 3, r)
    glint = 0.30 * np.exp(-((r - 53.0) / 1.8) ** 2)                 # the ring light's reflection
    col = BRASS[None, None, :] * (base * turned)[..., None] + glint[..., None] * np.array([1.0, 0.93, 0.8])
    # The collar's rounded outer lip (beyond the cut) takes the studio light from the top left.
    lip = smoothstep(COLLAR_R - 2.5, COLLAR_R, r)
    edge_n = -(X * LIGHT[0] + Y * LIGHT[1]) / np.maximum(r, 1e-6)   # >0 facing away from light
    lip_shade = 1 - 0.6 * lip * np.clip(edge_n * 1.4, 0, 1) + 0.6 * lip * np.clip(-edge_n, 0, 1)
    lip_shade = np.where(r > KNOB_CUT + 0.5, lip_shade, 1.0)
    col *= lip_shade[..., None]
    # The knob's soft shadow, straight below it.
    shadow = 0.85 * np.exp(-np.clip(r - KNOB_R, 0, None) / 3.0)
    col *= (1 - shadow)[..., None]

    # The knob: black bakelite with a glossy top, a rounded shoulder and a fluted side,
    # lit by a ring light so that it looks the same at every angle.
    flutes = 30
    crest = (0.5 + 0.5 * np.cos(flutes * theta))
    top_r = 33.0
    edge_r = KNOB_R - 1.3 * (1 - crest)
    sheen = (0.10 * np.exp(-((r - 27.5) / 2.2) ** 2)            # ring light in the glossy top
             + 0.45 * np.exp(-((r - top_r - 0.8) / 1.0) ** 2))  # bright shoulder
    side = smoothstep(top_r + 1.5, edge_r, r)
    fl = (0.06 + 0.22 * crest ** 4) * (1 - side) ** 0.7 * (r > top_r + 1.5)
    dark = 1 - 0.5 * side
    knob_col = BAKELITE[None, None, :] * dark[..., None] + (sheen + fl)[..., None] * np.array([0.86, 0.86, 0.9])

    # Turned brass insert with an engraved line.
    ins_r = 20.0
    ins = cover(r - ins_r)
    ins_base = 0.78 + 0.18 * np.exp(-((r - 11.0) / 4.0) ** 2)
    ins_col = BRASS[None, None, :] * (ins_base * (1 + 0.04 * rings[np.clip((r * 55).astype(int), 0, 4095)]))[..., None]
    ins_col += (0.30 * np.exp(-((r - ins_r + 1.2) / 0.8) ** 2))[..., None]   # polished chamfer
    knob_col = knob_col * (1 - ins[..., None]) + ins_col * ins[..., None]
    knob_col *= (1 - 0.7 * np.exp(-((r - ins_r - 0.5) / 0.7) ** 2))[..., None]  # seat line

    # Pointer: a cream line across the black top, continued as a dark engraved line in the brass.
    along = -Y
    across = np.abs(X)
    cream_line = cover(np.maximum(np.maximum(across - 3.2, ins_r + 1.5 - along), along - (KNOB_R - 1.0)))
    cream = (CREAM * 0.97)[None, None, :] * (1 - 0.35 * smoothstep(top_r + 1, KNOB_R, along))[..., None]
    knob_col = knob_col * (1 - cream_line[..., None]) + cream * cream_line[..., None]
    engraved = cover(np.maximum(np.maximum(across - 1.6, 3.5 - along), along - (ins_r - 2.5)))
    knob_col *= (1 - 0.85 * engraved)[..., None]
    knob_col *= (1 - 0.3 * np.exp(-(r / 2.0) ** 2))[..., None]

    knob = cover(r - edge_r)
    col = col * (1 - knob[..., None]) + knob_col * knob[..., None]
    paint(img, win, col, collar)


def paint_lamp(img):
    cx, cy = LAMP
    win = Window.around(cx, cy, GLOW_R + 12)
    X, Y = win.X - cx, win.Y - cy
    r = np.hypot(X, Y)
    theta = np.arctan2(X, -Y)
    bez_r = 23.5
    bezel = cover(r - bez_r)
    drop_shadow(img, win, bezel, 2.5, 3.5, 2.5, 0.55)
    # Knurled brass bezel with a rounded top.
    t = np.clip((r - LENS_R) / (bez_r - LENS_R), 0, 1)
    h = 3.0 * np.sin(np.pi * (0.15 + 0.85 * t)) ** 0.6
    h += 0.35 * np.cos(48 * theta) * smoothstep(0.55, 0.8, t)
    nx, ny, nz = normals(h)
    bez_col = metal(nx, ny, nz, BRASS, contrast=1.2, shine=40, specular=0.8)

    # The jewel: a faceted amber lens lit from within.
    facets = 10
    fa = (theta * facets / (2 * np.pi)) % 1.0
    facet_shade = 0.85 + 0.3 * np.abs(fa - 0.5)
    table = r < 8.5
    core = np.exp(-(r / 11.0) ** 2)
    amber_hot = np.array([1.0, 0.93, 0.62])
    amber = np.array([0.98, 0.55, 0.10])
    amber_deep = np.array([0.62, 0.18, 0.02])
    k = np.clip(r / LENS_R, 0, 1)[..., None]
    lens_col = amber_hot * core[..., None] + amber * (1 - core[..., None]) * (1 - k) + amber_deep * k * (1 - core[..., None])
    lens_col = lens_col * np.where(table, 1.0, facet_shade)[..., None]
    # Reflection of the studio light in the glass.
    hl = np.exp(-(((X + 6.0) / 3.2) ** 2 + ((Y + 7.0) / 2.2) ** 2))
    lens_col = lens_col + 0.8 * hl[..., None]
    lens_col *= (1 - 0.45 * np.exp(-((r - LENS_R + 0.6) / 0.8) ** 2))[..., None]
    lens = cover(r - LENS_R)
    col = bez_col * (1 - lens[..., None]) + lens_col * lens[..., None]

    # Its glow spills over the bezel and the enamel out to the glow radius.
    glow = np.clip(1 - (r - LENS_R) / (GLOW_R - LENS_R), 0, 1) ** 1.6 * (r > LENS_R - 1)
    paint(img, win, col, bezel)
    glow_col = np.array([1.0, 0.45, 0.08])
    tgt = img[win.sl]
    tgt[...] = 1 - (1 - tgt) * (1 - 0.9 * glow[..., None] * glow_col)


def paint_footswitch(img):
    cx, cy = FOOT
    win = Window.around(cx, cy, 72)
    X, Y = win.X - cx, win.Y - cy
    r = np.hypot(X, Y)
    washer_r = 57.0
    washer = cover(r - washer_r)
    drop_shadow(img, win, washer, 3, 4.5, 3.0, 0.6)
    # Height: washer, hex nut with chamfered corners, threaded bushing, domed push button.
    h = 2.0 * washer
    hx = hexagon_sd(win.X, win.Y, cx, cy, 80.0, math.radians(15))
    nut = cover(hx)
    chamfer = np.clip((45.5 - r) / 5.0, 0, 1)
    nut_h = 4.0 + 8.0 * chamfer
    h = np.where(nut > 0, h * (1 - nut) + nut_h * nut, h)
    bush_r = 32.0
    thread = 0.5 * np.sin(r * 2 * np.pi / 1.6)
    bush = cover(r - bush_r)
    h = h * (1 - bush) + (14.0 + thread * smoothstep(26.5, 27.5, r)) * bush
    cap_r = 25.5
    cap = cover(r - cap_r)
    dome = 16.0 + 9.0 * np.sqrt(np.clip(1 - (r / cap_r) ** 2, 0, 1)) ** 0.8
    h = h * (1 - cap) + dome * cap
    # Shadows of each step onto the one below.
    nx, ny, nz = normals(blur(h, 0.35))
    col = metal(nx, ny, nz, NICKEL, contrast=1.4, shine=80, specular=1.0, flat=0.55)
    col *= brushed(h.shape, 53, 0.03, horizontal=False)[..., None]
    step_sh = np.zeros_like(r)
    for m, s in ((nut, 2.5), (bush, 2.0), (cap, 2.5)):
        sh = blur(np.roll(np.roll(m, int(s * SS), 0), int(s * 0.8 * SS), 1), 1.5)
        step_sh = np.maximum(step_sh, np.clip(sh - m, 0, 1))
    col *= (1 - 0.5 * step_sh)[..., None]
    col *= (1 - 0.5 * np.exp(-((r - bush_r) / 0.8) ** 2))[..., None]
    paint(img, win, col, washer)


def toggle_height(win):
    cx, cy = TOGGLE_C
    X, Y = win.X, win.Y
    r = np.hypot(X - cx, Y - cy)
    hx = hexagon_sd(X, Y, cx, cy, 31.0, 0.0)
    nut = cover(hx)
    chamfer = np.clip((17.5 - r) / 3.0, 0, 1)
    h = (2.0 + 4.0 * chamfer) * nut
    bush = cover(r - 10.0)
    thread = 0.45 * np.sin(r * 2 * np.pi / 1.3)
    h = h * (1 - bush) + (8.0 + thread) * bush
    hole = cover(r - 5.5)
    h = h * (1 - hole) + 2.0 * hole
    return h, nut, bush, hole


def paint_toggle_bezel(img):
    cx, cy = TOGGLE_C
    win = Window.around(cx, cy, 26)
    h, nut, bush, hole = toggle_height(win)
    r = np.hypot(win.X - cx, win.Y - cy)
    outline = cover(hexagon_sd(win.X, win.Y, cx, cy, 31.0, 0.0))
    drop_shadow(img, win, outline, 2, 3, 2, 0.6)
    nx, ny, nz = normals(blur(h, 0.3))
    col = metal(nx, ny, nz, NICKEL, contrast=1.4, shine=80, specular=1.0, flat=0.55)
    sh = blur(np.roll(np.roll(bush, int(1.6 * SS), 0), int(1.2 * SS), 1), 1.0)
    col *= (1 - 0.45 * np.clip(sh - bush, 0, 1))[..., None]
    col = col * (1 - hole[..., None]) + np.array([0.03, 0.03, 0.03]) * hole[..., None]
    paint(img, win, col, outline)


def paint_toggle_lever(img, position):
    """position: -1 up, 0 middle (pointing at the camera), +1 down."""
    cx, cy = TOGGLE_C
    x, y, w, hgt = TOGGLE_RECT
    win = Window(x + 2, y + 2, x + w - 2, y + hgt - 2)
    X, Y = win.X - cx, win.Y - cy
    if position == 0:
        r = np.hypot(X, Y)
        tip_r = 7.2
        m = cover(r - tip_r)
        hh = np.sqrt(np.clip(1 - (r / tip_r) ** 2, 0, 1)) * tip_r
        # A ring of the shaft shows round the tip; its shadow falls down and right.
        drop_shadow(img, win, m, 3.5, 4.5, 2.2, 0.65)
        nx, ny, nz = normals(hh)
        col = metal(nx, ny, nz, NICKEL, contrast=1.5, shine=70, specular=1.1, flat=0.5)
        paint(img, win, col, m)
        return
    # The lever leans toward the top (or bottom): seen from above it is a bat, thin at the
    # bushing and rounded at the tip.
    s = float(position)
    length = 28.0
    v = Y * s                  # distance along the lever from the centre
    t = np.clip(v / length, 0, 1)
    half_w = 2.8 + 2.6 * t ** 1.5
    along_ok = (v >= -1.0)
    d_shaft = np.maximum(np.abs(X) - half_w, np.maximum(-v - 1.0, v - length))
    tip = np.hypot(X, v - length) - 5.6
    d = np.minimum(np.where(along_ok, d_shaft, 99.0), tip)
    m = cover(d)
    drop_shadow(img, win, m, 3.0, 4.0, 1.8, 0.65)
    # Cylindrical shading across the lever, brighter toward the tip which stands higher.
    wid = np.maximum(np.where(v > length, 5.6, half_w), 0.5)
    u = np.clip(X / wid, -1, 1)
    nxl = u * 0.9
    nzl = np.sqrt(np.clip(1 - nxl ** 2, 0, 1))
    tipzone = np.clip(np.hypot(X, v - length) / 5.6, 0, 1) * (v > length - 2)
    nyl = -s * 0.12 + tipzone * ((v - length) / 5.6) * s * 0.6
    norm = np.sqrt(nxl ** 2 + nyl ** 2 + nzl ** 2) + 1e-9
    col = metal(nxl / norm, nyl / norm, nzl / norm, NICKEL, contrast=1.0, shine=70, specular=0.9, flat=0.55)
    col *= (0.82 + 0.2 * t)[..., None]
    paint(img, win, col, m)


# ----------------------------------------------------------------------------------------------


def paint_face():
    img = np.zeros((N, N, 3))
    box_sd = paint_background(img)
    w = Window(0, 0, SIZE, SIZE)
    alb = face_albedo(w, box_sd)
    h, rivet_mask = face_height(w, box_sd)
    shade_enamel(img, w, alb, h, box_sd, rivet_mask)
    paint_nameplate(img)
    paint_works_plate(img)
    for cx, _ in KNOBS:
        paint_knob(img, cx, KNOB_Y)
    paint_footswitch(img)
    paint_lamp(img)
    paint_toggle_bezel(img)
    # The camera's lens darkens the corners a little. Each knob with its collar takes the value at
    # its centre, so that the disc the editor turns stays the same at every angle.
    w = Window(0, 0, SIZE, SIZE)

    def vignette(x, y):
        return 1 - 0.10 * (((x - SIZE / 2) ** 2 + (y - SIZE / 2) ** 2) / (SIZE / 2) ** 2)

    v = vignette(w.X, w.Y)
    for cx, _ in KNOBS:
        inside = np.hypot(w.X - cx, w.Y - KNOB_Y) < COLLAR_R + 1.0
        v[inside] = vignette(cx, KNOB_Y)
    img *= v[..., None]
    return img


def to_rgb8(img):
    """Average the supersamples and quantise to 8-bit sRGB."""
    small = img.reshape(img.shape[0] // SS, SS, img.shape[1] // SS, SS, 3).mean(axis=(1, 3))
    return np.clip(np.round(small * 255.0), 0, 255).astype(np.uint8)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    face = paint_face()
    skin = to_rgb8(face)

    x, y, w, hgt = TOGGLE_RECT
    frames = []
    for position in (-1, 0, 1):
        withLever = face.copy()
        paint_toggle_lever(withLever, position)
        sl = (slice(y * SS, (y + hgt) * SS), slice(x * SS, (x + w) * SS))
        frames.append(to_rgb8(withLever[sl]))
    sprite = np.concatenate(frames, axis=0)

    Image.fromarray(skin, "RGB").save(os.path.join(out, "skin.png"), optimize=True)
    Image.fromarray(sprite, "RGB").save(os.path.join(out, "toggle.png"), optimize=True)


if __name__ == "__main__":
    main()
