#!/usr/bin/env python3
"""Draws the main page's background picture, editor/images/artwork.jpg.

A dark spruce top lit from above: lengthwise grain, the purfling along the
lower bouss, an f-hole on the right and a soft warm light, in the editor's
browns and golds. The picture is made once and committed; the build embeds
the committed file. Python's standard library draws it as a PPM;
ImageMagick's convert writes the JPEG.

    python3 scripts/make_artwork.py [output.jpg]
"""

import math
import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 1600, 800
QUALITY = 90


def lattice(seed):
    """A value-noise function over a coarse lattice, smooth between its points."""

    def value(ix, iy):
        h = (ix * 374761393 + iy * 668265263 + seed * 2147483647) & 0xFFFFFFFF
        h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
        return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0

    def noise(x, y):
        ix, iy = math.floor(x), math.floor(y)
        fx, fy = x - ix, y - iy
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        a = value(ix, iy) + (value(ix + 1, iy) - value(ix, iy)) * sx
        b = value(ix, iy + 1) + (value(ix + 1, iy + 1) - value(ix, iy + 1)) * sx
        return a + (b - a) * sy

    return noise


def smoothstep(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def f_hole_centre(t, cx, top, length):
    """Centre line of the f-hole's stem at t (0 top, 1 bottom)."""
    return cx - 42.0 * math.cos(math.pi * t) - 22.0 * math.sin(2 * math.pi * t), top + t * length


def draw():
    warp = lattice(7)
    fine = lattice(19)
    tone = lattice(31)

    # The f-hole: a tapered S-shaped stem with a round eye at each end.
    hole_x, hole_top, hole_length = 1180.0, 150.0, 470.0
    eyes = [(f_hole_centre(0.0, hole_x, hole_top, hole_length), 10.0),
            (f_hole_centre(1.0, hole_x, hole_top, hole_length), 12.0)]

    # The purfling follows a large circle across the lower left.
    arc_cx, arc_cy, arc_r = 180.0, 1500.0, 1080.0

    pixels = bytearray(WIDTH * HEIGHT * 3)
    i = 0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Spruce grain: fine lengthwise lines, bent by a slow warp.
            bend = 26.0 * warp(x / 420.0, y / 260.0) + 5.0 * fine(x / 90.0, y / 70.0)
            spacing = 9.0 + 5.0 * tone(x / 700.0, y / 500.0)
            phase = ((y + bend) / spacing) % 1.0
            line = smoothstep(0.55, 0.95, 1.0 - abs(phase - 0.5) * 2.0)
            late = 0.55 + 0.45 * tone(x / 160.0 + 3.0, y / 40.0)
            fibre = fine(x / 3.0, y / 1.2) - 0.5

            r = 34.0 + 30.0 * line * late + 9.0 * fibre
            g = 23.0 + 19.0 * line * late + 6.0 * fibre
            b = 15.0 + 10.0 * line * late + 4.0 * fibre

            # Warm light from above the middle, a hint of gold.
            dx, dy = (x - 980.0) / 820.0, (y - 120.0) / 620.0
            light = math.exp(-(dx * dx + dy * dy) * 1.6)
            r += 70.0 * light
            g += 46.0 * light
            b += 20.0 * light

            # Purfling: dark, pale, dark, following the edge of the top.
            d = math.hypot(x - arc_cx, y - arc_cy) - arc_r
            if -14.0 < d < 14.0:
                dark = max(0.0, 1.0 - abs(abs(d) - 4.5) / 1.6)
                pale = max(0.0, 1.0 - abs(d) / 1.8)
                r = r * (1 - 0.75 * dark) + 150.0 * pale * 0.6
                g = g * (1 - 0.75 * dark) + 118.0 * pale * 0.6
                b = b * (1 - 0.75 * dark) + 80.0 * pale * 0.6
            if d > 14.0:
                # Beyond the edge: the darker rib, in shadow.
                fade = smoothstep(14.0, 40.0, d)
                r, g, b = r * (1 - 0.55 * fade), g * (1 - 0.55 * fade), b * (1 - 0.5 * fade)

            # The f-hole, with a soft gold rim where the light catches its edge.
            inside = 0.0
            rim = 0.0
            t = (y - hole_top) / hole_length
            if -0.1 < t < 1.1 and abs(x - hole_x) < 90:
                tc = min(max(t, 0.0), 1.0)
                cx, _ = f_hole_centre(tc, hole_x, hole_top, hole_length)
                # Thin near the eyes, fullest in the middle, with the two
                # small notches cut into its sides halfway down.
                notch = 2.5 * max(0.0, 1.0 - abs(tc - 0.5) / 0.025)
                half = 1.8 + 4.2 * math.sin(math.pi * tc) - notch if 0.0 <= t <= 1.0 else 0.0
                dist = abs(x - cx) - half if 0.0 <= t <= 1.0 else 1e9
                for (ex, ey), radius in eyes:
                    dist = min(dist, math.hypot(x - ex, y - ey) - radius)
                inside = 1.0 - smoothstep(-1.0, 1.0, dist)
                rim = max(0.0, 1.0 - abs(dist - 2.5) / 2.5) * (1.0 if x > cx else 0.35)
            r = r * (1 - 0.7 * inside) + 120.0 * rim * 0.35
            g = g * (1 - 0.7 * inside) + 88.0 * rim * 0.35
            b = b * (1 - 0.7 * inside) + 48.0 * rim * 0.35

            # Vignette: the corners fall into the page's dark.
            vx, vy = (x - 800.0) / 800.0, (y - 400.0) / 400.0
            v = 1.0 - 0.55 * smoothstep(0.35, 1.5, vx * vx + vy * vy)

            pixels[i] = min(255, max(0, int(r * v)))
            pixels[i + 1] = min(255, max(0, int(g * v)))
            pixels[i + 2] = min(255, max(0, int(b * v)))
            i += 3

    return pixels


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "editor", "images", "artwork.jpg")
    pixels = draw()

    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "artwork.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
            f.write(pixels)
        subprocess.run(["/usr/bin/convert", ppm, "-strip", "-sampling-factor", "4:2:0", "-quality", str(QUALITY),
                        output], check=True)

    print(output, os.path.getsize(output), "bytes")


if __name__ == "__main__":
    main()
