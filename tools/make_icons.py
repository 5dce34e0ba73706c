#!/usr/bin/env python3
"""Draws the application icon and writes every file the build names.

Run from anywhere: python3 tools/make_icons.py
Writes icons/32x32.png, icons/128x128.png, icons/128x128@2x.png,
icons/icon.ico and icons/icon.icns. Pure standard library, deterministic:
running it again yields the same bytes.

The picture: a rounded square with a teal-to-indigo diagonal gradient and a
white five-bar sound wave. Every shape is a signed distance field, so each
size is drawn natively with clean anti-aliased edges instead of being scaled.
"""

import math
import os
import struct
import zlib

TOP_LEFT = (20, 184, 166)      # teal
BOTTOM_RIGHT = (79, 70, 229)   # indigo
WAVE = (255, 255, 255)

# Bars of the sound wave: centre x and half height, in units of the icon size.
BARS = [(0.26, 0.12), (0.38, 0.22), (0.50, 0.30), (0.62, 0.22), (0.74, 0.12)]
BAR_HALF_WIDTH = 0.042


def rounded_box_distance(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance from (px, py) to a rounded rectangle; negative inside."""
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def coverage(distance_px):
    """Anti-aliased coverage of a pixel whose centre lies distance_px from an edge."""
    return min(max(0.5 - distance_px, 0.0), 1.0)


def render(size):
    """RGBA rows (bytes, straight alpha) of the icon at size x size pixels."""
    margin = size * 0.04
    half = size / 2.0 - margin
    corner = size * 0.22
    rows = []
    for y in range(size):
        row = bytearray()
        py = y + 0.5
        for x in range(size):
            px = x + 0.5
            shape = coverage(rounded_box_distance(px, py, size / 2.0, size / 2.0, half, half, corner))
            if shape <= 0.0:
                row += b"\0\0\0\0"
                continue
            t = min(max((px + py) / (2.0 * size), 0.0), 1.0)
            colour = [a + (b - a) * t for a, b in zip(TOP_LEFT, BOTTOM_RIGHT)]
            wave = 0.0
            for bx, bh in BARS:
                w = size * BAR_HALF_WIDTH
                d = rounded_box_distance(px, py, bx * size, size / 2.0, w, bh * size, w)
                wave = max(wave, coverage(d))
            colour = [c + (o - c) * wave for c, o in zip(colour, WAVE)]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(shape * 255))])
        rows.append(bytes(row))
    return rows


def png(rows):
    size_y = len(rows)
    size_x = len(rows[0]) // 4

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size_x, size_y, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bitmap(rows):
    """A 32-bit icon DIB: header, bottom-up BGRA, then the 1-bit AND mask."""
    size = len(rows)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for r in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            colour += bytes((blue, green, red, alpha))
            if alpha < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """images: list of (size, bytes of a DIB or a PNG)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return out + blobs


def icns(entries):
    """entries: list of (four-letter type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "icons")
    os.makedirs(root, exist_ok=True)
    drawn = {size: render(size) for size in (16, 24, 32, 48, 64, 128, 256)}
    pngs = {size: png(rows) for size, rows in drawn.items()}

    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        # Small sizes as bitmaps with a proper mask for every loader; the
        # large one as PNG, as icon files usually carry it.
        "icon.ico": ico([(s, ico_bitmap(drawn[s])) for s in (16, 24, 32, 48, 64)] +
                        [(256, pngs[256])]),
        "icon.icns": icns([(b"ic07", pngs[128]), (b"ic08", pngs[256])]),
    }
    for name, data in outputs.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
