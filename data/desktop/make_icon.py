#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the game's icon: a PC monitor showing a text-mode quiz screen (a red title bar, a blue
question box with a yellow question mark and a light bar, brown desktop), as pixel art on a
32x32 grid in the VGA palette. Writes it as an SVG (one rectangle per run of pixels) and as PNGs
at the icon theme's usual sizes: whole multiples of the grid are sharp pixel art, smaller and
in-between sizes average the area each output pixel covers.

Usage: make_icon.py OUT_DIR   (writes OUT_DIR/zunktriv.svg and OUT_DIR/NxN/zunktriv.png for
each size in SIZES)
"""
import os
import struct
import sys
import zlib

PALETTE = {
    ".": None,  # transparent
    "k": (0x00, 0x00, 0x00),
    "b": (0x00, 0x00, 0xAA),
    "r": (0xAA, 0x00, 0x00),
    "o": (0xAA, 0x55, 0x00),  # brown
    "w": (0xAA, 0xAA, 0xAA),
    "d": (0x55, 0x55, 0x55),
    "y": (0xFF, 0xFF, 0x55),
    "W": (0xFF, 0xFF, 0xFF),
    "g": (0x80, 0x80, 0x78),  # the monitor's case
    "G": (0xC8, 0xC8, 0xBE),
}

GRID = [
    "................................",
    "..GGGGGGGGGGGGGGGGGGGGGGGGGGGG..",
    ".GggggggggggggggggggggggggggggG.",
    ".GgkkkkkkkkkkkkkkkkkkkkkkkkkkgG.",
    ".GgkkkkkkrrrrrrrrrrrrrrkkkkkkgG.",
    ".GgkkkkkkrykykykykykykrdkkkkkgG.",
    ".GgkkkkkkrrrrrrrrrrrrrrdkkkkkgG.",
    ".GgkkkkkkkddddddddddddddkkkkkgG.",
    ".GgoooooooooooooooooooooooooogG.",
    ".GgoWWWWWWWWWWWWWWWWWWWWWWWWogG.",
    ".GgoWbbbbbbbbbbbbbbbbbbbbbbWogG.",
    ".GgoWbbbbbbbbbyyyybbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbyybbyybbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbbbyybbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbbyybbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbyybbbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbyybbbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbbbbbbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbyybbbbbbbbbbWdgG.",
    ".GgoWbbbbbbbbbbbbbbbbbbbbbbWdgG.",
    ".GgoWbbbbwwwwwwwwwwwwwbbbbbWdgG.",
    ".GgoWbbbbbbbbbbbbbbbbbbbbbbWdgG.",
    ".GgoWWWWWWWWWWWWWWWWWWWWWWWWdgG.",
    ".GgooodddddddddddddddddddddddgG.",
    ".GgkkkkkkkkkkkkkkkkkkkkkkkkkkgG.",
    ".GggggggggggggggggggggggggggggG.",
    "..GGGGGGGGGGGGGGGGGGGGGGGGGGGG..",
    "............GgggggggG...........",
    "...........GggggggggG...........",
    ".......GGGGGGGGGGGGGGGGGG.......",
    ".......GggggggggggggggggG.......",
    "................................",
]

SCALE = 4
# The hicolor theme's usual sizes of an application icon.
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def svg(grid):
    size = len(grid)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size * SCALE}" '
           f'height="{size * SCALE}" viewBox="0 0 {size} {size}" shape-rendering="crispEdges">',
           "<title>Zunk Trivia</title>"]
    for y, row in enumerate(grid):
        x = 0
        while x < len(row):
            c = row[x]
            end = x
            while end < len(row) and row[end] == c:
                end += 1
            if PALETTE[c] is not None:
                r, g, b = PALETTE[c]
                out.append(f'<rect x="{x}" y="{y}" width="{end - x}" height="1" '
                           f'fill="#{r:02X}{g:02X}{b:02X}"/>')
            x = end
    out.append("</svg>")
    return "\n".join(out) + "\n"


def rgba_grid(grid):
    """The grid as rows of (r, g, b, a) with alpha 0 or 1."""
    return [[(*PALETTE[c], 1.0) if PALETTE[c] is not None else (0, 0, 0, 0.0) for c in row]
            for row in grid]


def resample(cells, size):
    """Each output pixel is the average of the grid cells under it, weighted by the area each
    covers and by its alpha (so transparent cells do not darken an edge)."""
    n = len(cells)
    step = n / size
    out = []
    for oy in range(size):
        row = []
        y0, y1 = oy * step, (oy + 1) * step
        for ox in range(size):
            x0, x1 = ox * step, (ox + 1) * step
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for gy in range(int(y0), min(n, int(-(-y1 // 1)))):
                wy = min(y1, gy + 1) - max(y0, gy)
                for gx in range(int(x0), min(n, int(-(-x1 // 1)))):
                    wx = min(x1, gx + 1) - max(x0, gx)
                    r, g, b, a = cells[gy][gx]
                    w = wx * wy * a
                    acc[0] += r * w
                    acc[1] += g * w
                    acc[2] += b * w
                    alpha += w
            area = step * step
            if alpha > 0:
                pixel = tuple(round(v / alpha) for v in acc) + (round(255 * alpha / area),)
            else:
                pixel = (0, 0, 0, 0)
            row.append(pixel)
        out.append(row)
    return out


def png(grid, size):
    cells = rgba_grid(grid)
    if size % len(grid) == 0:
        k = size // len(grid)
        pixels = [[(r, g, b, 255 if a else 0) for (r, g, b, a) in row for _ in range(k)]
                  for row in cells for _ in range(k)]
    else:
        pixels = resample(cells, size)
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    assert all(len(row) == len(GRID) for row in GRID), "the grid must be square"
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "zunktriv.svg"), "w", encoding="ascii") as f:
        f.write(svg(GRID))
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "zunktriv.png"), "wb") as f:
            f.write(png(GRID, size))


if __name__ == "__main__":
    main()
