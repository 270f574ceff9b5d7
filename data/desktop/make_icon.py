#!/usr/bin/env python3
"""Draws the game's icon: a PC monitor showing a text-mode quiz screen (a red title bar, a blue
question box with a yellow question mark and a light bar, brown desktop), as pixel art on a
32x32 grid in the VGA palette. Writes it as an SVG (one rectangle per run of pixels) and as a
PNG of 4x4 pixels per cell.

Usage: make_icon.py OUT_DIR   (writes OUT_DIR/zunktriv.svg and OUT_DIR/zunktriv.png)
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


def png(grid):
    size = len(grid) * SCALE
    raw = bytearray()
    for row in grid:
        line = bytearray([0])
        for c in row:
            rgb = PALETTE[c]
            pixel = bytes((*rgb, 255)) if rgb is not None else bytes(4)
            line += pixel * SCALE
        raw += bytes(line) * SCALE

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
    with open(os.path.join(out, "zunktriv.png"), "wb") as f:
        f.write(png(GRID))


if __name__ == "__main__":
    main()
