#!/usr/bin/env python3
"""Draws the program icon, a white chain link on a blue tile, as linkcaster.png (48 x 48, RGBA),
linkcaster.ico (one 48 x 48 image with a 256-colour palette, for the Windows resource) and
icons/linkcaster-N.png at the sizes desktop icon themes use, for installing.
Standard library only; run it from anywhere to redraw them all beside it."""
import math
import os
import struct
import zlib

SIZE = 48  # the drawing's own units; other sizes are scaled from it
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, for smooth edges
BLUE = (30, 111, 217)
WHITE = (255, 255, 255)


def in_tile(x, y):
    # A square with rounded corners, radius 9, filling the icon.
    r = 9.0
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_link(x, y):
    # Two stadium-shaped rings along the diagonal, overlapping in the middle like chain links.
    u = ((x - 24) + (y - 24)) / math.sqrt(2)
    v = ((x - 24) - (y - 24)) / math.sqrt(2)
    for centre in (-7.0, 7.0):
        du = max(abs(u - centre) - 6.0, 0.0)
        d = math.hypot(du, v)
        if 3.6 <= d <= 7.2:
            return True
    return False


def pixel(px, py, size=SIZE):
    tile = link = 0
    scale = SIZE / size
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            if in_tile(x, y):
                tile += 1
                if in_link(x, y):
                    link += 1
    n = SAMPLES * SAMPLES
    alpha = round(255 * tile / n)
    w = link / tile if tile else 0.0
    rgb = tuple(round(b + (c - b) * w) for b, c in zip(BLUE, WHITE))
    return rgb, alpha


def png(pixels, size=SIZE):
    raw = b"".join(b"\0" + b"".join(bytes(rgb) + bytes([a]) for rgb, a in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(pixels):
    palette = sorted({rgb for row in pixels for rgb, _ in row})
    assert len(palette) <= 256
    index = {rgb: i for i, rgb in enumerate(palette)}
    palette += [(0, 0, 0)] * (256 - len(palette))
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    xor = b"".join(bytes(index[rgb] for rgb, _ in row) for row in reversed(pixels))
    mask_row = (SIZE + 31) // 32 * 4
    mask = b""
    for row in reversed(pixels):
        bits = 0
        for rgb, a in row:
            bits = (bits << 1) | (1 if a < 128 else 0)
        mask += bits.to_bytes(SIZE // 8, "big").ljust(mask_row, b"\0")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 8, 0, len(xor) + len(mask),
                         0, 0, 256, 0)
    image = header + colours + xor + mask
    return (struct.pack("<HHH", 0, 1, 1) +
            struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16) + image)


def main():
    pixels = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "linkcaster.png"), "wb") as f:
        f.write(png(pixels))
    with open(os.path.join(here, "linkcaster.ico"), "wb") as f:
        f.write(ico(pixels))
    os.makedirs(os.path.join(here, "icons"), exist_ok=True)
    for size in THEME_SIZES:
        scaled = pixels if size == SIZE else [[pixel(x, y, size) for x in range(size)]
                                              for y in range(size)]
        with open(os.path.join(here, "icons", "linkcaster-%d.png" % size), "wb") as f:
            f.write(png(scaled, size))


if __name__ == "__main__":
    main()
