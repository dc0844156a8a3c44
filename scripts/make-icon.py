#!/usr/bin/env python3
"""Draws the window icon and writes it as assets/quillmere.ico.

A green pencil, lying diagonally from lower left (its point) to upper right
(its eraser), on a white square. The file is one 128x128 image, 32 bits per
pixel, stored as an uncompressed bottom-up bitmap with alpha plus a 1-bit AND
mask inside an ICO container: 6 + 16 + 40 + 65536 + 2048 = 67646 bytes.

Usage: make-icon.py [OUTPUT]   (default: assets/quillmere.ico next to this script)
       make-icon.py --png SIZE OUTPUT [SIZE OUTPUT]...

The second form writes the same drawing as SIZE x SIZE PNG images (8-bit RGBA,
no interlace), the desktop's icon theme sizes. The drawing is defined on the
128-pixel grid and sampled at each size's own pixels, so smaller and larger
images are drawn, not scaled from the 128-pixel one.

Only the standard library is used, so the icon can be made again on any
machine that has Python 3.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 128
SUPERSAMPLE = 4  # 4x4 samples per pixel for anti-aliased edges

WHITE = (255, 255, 255)
BODY = (47, 178, 126)  # the brand green; body pixels must keep exactly this value
GRAPHITE = (58, 58, 62)
WOOD = (236, 204, 156)
FERRULE = (176, 182, 190)
FERRULE_BAND = (140, 146, 156)
ERASER = (232, 138, 150)

# Pencil axis, in pixel coordinates (y grows downwards): from the point at the
# lower left to the end of the eraser at the upper right.
TIP = (20.0, 108.0)
END = (108.0, 20.0)
HALF_WIDTH = 12.0

# Distances along the axis, measured from the point.
GRAPHITE_LEN = 9.0
CONE_LEN = 28.0  # graphite + sharpened wood
FERRULE_START = 96.0
FERRULE_END = 108.0

AXIS_LEN = math.hypot(END[0] - TIP[0], END[1] - TIP[1])
AXIS = ((END[0] - TIP[0]) / AXIS_LEN, (END[1] - TIP[1]) / AXIS_LEN)
NORMAL = (-AXIS[1], AXIS[0])


def pencil_colour(x, y):
    """Colour of the pencil at point (x, y), or None where the pencil is not."""
    dx, dy = x - TIP[0], y - TIP[1]
    t = dx * AXIS[0] + dy * AXIS[1]  # along the axis, from the point
    s = abs(dx * NORMAL[0] + dy * NORMAL[1])  # across the axis

    if t < 0.0:
        return None
    if t < CONE_LEN:
        if s > HALF_WIDTH * t / CONE_LEN:
            return None
        return GRAPHITE if t < GRAPHITE_LEN else WOOD
    if t < FERRULE_START:
        if s > HALF_WIDTH:
            return None
        return BODY
    if t < FERRULE_END:
        if s > HALF_WIDTH:
            return None
        band = (t - FERRULE_START) % 4.0
        return FERRULE_BAND if band < 1.0 else FERRULE
    # Eraser with a rounded end: a short straight piece capped by a half disc.
    cap_centre = AXIS_LEN - HALF_WIDTH
    if t < cap_centre:
        return ERASER if s <= HALF_WIDTH else None
    if math.hypot(t - cap_centre, s) <= HALF_WIDTH:
        return ERASER
    return None


def draw(size=SIZE):
    """Returns rows top to bottom of (r, g, b, a) tuples, size x size pixels."""
    rows = []
    n = SUPERSAMPLE * SUPERSAMPLE
    scale = SIZE / size
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) * scale
                    y = (py + (sy + 0.5) / SUPERSAMPLE) * scale
                    c = pencil_colour(x, y) or WHITE
                    r += c[0]
                    g += c[1]
                    b += c[2]
            # Integer rounding keeps fully covered pixels at their exact colour.
            row.append(((r + n // 2) // n, (g + n // 2) // n, (b + n // 2) // n, 255))
        rows.append(row)
    return rows


def encode_ico(rows):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        bits = 0
        for x, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            # SDL2_image treats a clear mask bit as "opaque" and overrides the
            # alpha channel with it, so every pixel that is not fully opaque
            # must have its bit set or its transparency is lost.
            if a < 255:
                bits |= 1 << (SIZE - 1 - x)
        mask += bits.to_bytes(SIZE // 8, "big")  # 16 bytes: rows already 4-byte aligned

    header = struct.pack(
        "<IiiHHIIiiII",
        40,  # header size
        SIZE,
        SIZE * 2,  # colour bitmap plus AND mask
        1,  # planes
        32,  # bits per pixel
        0,  # BI_RGB, uncompressed
        len(xor) + len(mask),
        0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)

    icon_dir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack(
        "<BBBBHHII",
        SIZE, SIZE,  # 128 fits in a byte; only 256 is written as 0
        0, 0,  # no palette, reserved
        1, 32,
        len(image),
        6 + 16)
    return icon_dir + entry + image


def encode_png(rows):
    height = len(rows)
    width = len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None; zlib does well enough on flat colour
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def write_file(out, data):
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {os.path.normpath(out)} ({len(data)} bytes)")


def main_png(arguments):
    if not arguments or len(arguments) % 2:
        sys.exit("usage: make-icon.py --png SIZE OUTPUT [SIZE OUTPUT]...")
    for size_text, out in zip(arguments[0::2], arguments[1::2]):
        try:
            size = int(size_text)
        except ValueError:
            size = 0
        if not 1 <= size <= 1024:
            sys.exit(f"make-icon.py: bad size {size_text!r}: a whole number from 1 to 1024")
        write_file(out, encode_png(draw(size)))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--png":
        main_png(sys.argv[2:])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "quillmere.ico")
    data = encode_ico(draw())
    expected = 6 + 16 + 40 + SIZE * SIZE * 4 + SIZE * SIZE // 8
    if len(data) != expected:
        sys.exit(f"internal error: icon is {len(data)} bytes, expected {expected}")
    write_file(out, data)


if __name__ == "__main__":
    main()
