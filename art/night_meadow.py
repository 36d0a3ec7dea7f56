#!/usr/bin/env python3
"""Draws the setup guide's background, a meadow under a night sky, as SVG (art/night-meadow.svg).

The stars, grass blades and fireflies are placed by a seeded random generator, so every run draws
the same picture. art/render.sh turns the SVG into the WebP the front end ships.
"""
import math
import random
import sys

W, H = 1920, 1080
rng = random.Random(20261217)
out = []


def add(s):
    out.append(s)


def f(x):
    return f"{x:.1f}".rstrip("0").rstrip(".")


add(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">')
add("""<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#040817"/>
    <stop offset="0.45" stop-color="#0c1840"/>
    <stop offset="0.72" stop-color="#1f2f6b"/>
    <stop offset="0.86" stop-color="#3b3f7e"/>
  </linearGradient>
  <filter id="soft" x="-20%" y="-60%" width="140%" height="220%">
    <feGaussianBlur stdDeviation="70"/>
  </filter>
  <linearGradient id="earth" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#050f0a" stop-opacity="0"/>
    <stop offset="0.5" stop-color="#050f0a"/>
  </linearGradient>
  <radialGradient id="moonglow" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#fff6d8" stop-opacity="0.55"/>
    <stop offset="0.35" stop-color="#dfe6ff" stop-opacity="0.16"/>
    <stop offset="1" stop-color="#dfe6ff" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="moon" cx="0.42" cy="0.4" r="0.65">
    <stop offset="0" stop-color="#fffbea"/>
    <stop offset="1" stop-color="#e8dfb8"/>
  </radialGradient>
  <mask id="crescent">
    <circle cx="1490" cy="230" r="62" fill="#fff"/>
    <circle cx="1518" cy="212" r="56" fill="#000"/>
  </mask>
  <radialGradient id="star" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#fff" stop-opacity="0.9"/>
    <stop offset="1" stop-color="#cfe0ff" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="firefly" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#fff3a6" stop-opacity="0.95"/>
    <stop offset="0.3" stop-color="#ffe066" stop-opacity="0.45"/>
    <stop offset="1" stop-color="#ffd23f" stop-opacity="0"/>
  </radialGradient>
  <linearGradient id="hill1" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#2b3f73"/><stop offset="1" stop-color="#1a2850"/>
  </linearGradient>
  <linearGradient id="hill2" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1d3b4f"/><stop offset="1" stop-color="#122636"/>
  </linearGradient>
  <linearGradient id="hill3" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#17362f"/><stop offset="1" stop-color="#0d211d"/>
  </linearGradient>
  <linearGradient id="hill4" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0f2a1f"/><stop offset="1" stop-color="#06140f"/>
  </linearGradient>
  <linearGradient id="mist" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#9fb4ff" stop-opacity="0"/>
    <stop offset="0.5" stop-color="#9fb4ff" stop-opacity="0.10"/>
    <stop offset="1" stop-color="#9fb4ff" stop-opacity="0"/>
  </linearGradient>
</defs>""")
add(f'<rect width="{W}" height="{H}" fill="url(#sky)"/>')
# A faint band of the galaxy across the sky.
add('<ellipse cx="820" cy="330" rx="1000" ry="90" fill="#8fa6ff" opacity="0.16" filter="url(#soft)"'
    ' transform="rotate(-16 820 330)"/>')

# Stars: many faint ones, fewer bright ones with a glow, thinning towards the horizon.
for _ in range(420):
    x = rng.uniform(0, W)
    y = (rng.random() ** 1.6) * 720
    r = rng.choice([0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.4])
    o = rng.uniform(0.35, 1.0) * (1 - y / 900)
    add(f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="#fff" opacity="{o:.2f}"/>')
for _ in range(28):
    x = rng.uniform(0, W)
    y = (rng.random() ** 1.4) * 560
    r = rng.uniform(5, 9)
    add(f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="url(#star)"/>')
    add(f'<circle cx="{f(x)}" cy="{f(y)}" r="1.6" fill="#fff"/>')

# The moon, a waxing crescent with its halo.
add('<circle cx="1490" cy="230" r="260" fill="url(#moonglow)"/>')
add('<circle cx="1490" cy="230" r="62" fill="url(#moon)" mask="url(#crescent)"/>')


def hill(points, fill, base=H):
    """A smooth ridge through the points, closed along the bottom edge."""
    d = f"M-20 {base} L{f(points[0][0])} {f(points[0][1])}"
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        mx = (x0 + x1) / 2
        d += f" C{f(mx)} {f(y0)} {f(mx)} {f(y1)} {f(x1)} {f(y1)}"
    d += f" L{W + 20} {base} Z"
    add(f'<path d="{d}" fill="{fill}"/>')


hill([(-20, 700), (260, 640), (620, 690), (980, 610), (1380, 672), (1700, 622), (1940, 660)], "url(#hill1)")
add(f'<rect x="0" y="640" width="{W}" height="120" fill="url(#mist)"/>')
hill([(-20, 760), (340, 720), (760, 772), (1120, 706), (1520, 752), (1940, 716)], "url(#hill2)")
hill([(-20, 842), (420, 790), (900, 846), (1300, 800), (1680, 836), (1940, 806)], "url(#hill3)")
hill([(-20, 930), (520, 884), (1060, 934), (1560, 890), (1940, 920)], "url(#hill4)")

# A lone tree on the middle ridge.
add('<g fill="#0b1c1a">'
    '<path d="M1296 806 l6 -70 l6 70 Z"/>'
    '<ellipse cx="1302" cy="726" rx="34" ry="42"/>'
    '<ellipse cx="1282" cy="748" rx="26" ry="24"/>'
    '<ellipse cx="1324" cy="750" rx="24" ry="22"/>'
    '</g>')


def ground(x):
    """The height of the nearest ridge at x (the same curve as hill4, sampled roughly)."""
    return 905 + 24 * math.sin(x / 300.0)


# Grass: blades bending in a light wind, darker and taller towards the front.
for layer, (count, y_from, height, color) in enumerate(
        [(520, 0, 38, "#143326"), (460, 60, 64, "#0d2619"), (380, 120, 96, "#071710")]):
    blades = []
    for _ in range(count):
        x = rng.uniform(-10, W + 10)
        y0 = ground(x) + y_from + rng.uniform(0, 60) + layer * 10
        h = height * rng.uniform(0.55, 1.25)
        lean = rng.uniform(-0.25, 0.45) * h
        w = rng.uniform(1.6, 3.2) + layer
        blades.append(
            f"M{f(x - w)} {f(y0)} Q{f(x + lean * 0.3)} {f(y0 - h * 0.6)} {f(x + lean)} {f(y0 - h)}"
            f" Q{f(x + lean * 0.3 + w)} {f(y0 - h * 0.55)} {f(x + w)} {f(y0)} Z")
    add(f'<path fill="{color}" d="{" ".join(blades)}"/>')
add(f'<rect x="0" y="980" width="{W}" height="100" fill="url(#earth)"/>')

# Fireflies over the meadow.
for _ in range(26):
    x = rng.uniform(60, W - 60)
    y = rng.uniform(820, 1000)
    r = rng.uniform(6, 12)
    add(f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="url(#firefly)"/>')

add("</svg>")
sys.stdout.write("\n".join(out) + "\n")
