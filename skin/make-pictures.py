#!/usr/bin/python3
"""Generate the few flat pictures used by skin.qss.

Plain standard library on purpose: the pictures are reproducible from
this script alone, without any image toolkit.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "pictures")
SS = 4  # supersampling per axis, gives smooth edges at 1x size


def png_bytes(width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def stroke(points, width):
    def inside(x, y):
        return any(seg_dist(x, y, *points[i], *points[i + 1]) <= width / 2.0
                   for i in range(len(points) - 1))
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def ring(cx, cy, radius, width):
    def inside(x, y):
        return abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - radius) <= width / 2.0
    return inside


def union(*shapes):
    def inside(x, y):
        return any(shape(x, y) for shape in shapes)
    return inside


def render(width, height, shape, rgb):
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            n = sum(shape(x + (i + 0.5) / SS, y + (j + 0.5) / SS)
                    for i in range(SS) for j in range(SS))
            row.append(rgb + (round(255 * n / (SS * SS)),))
        rows.append(row)
    return png_bytes(width, height, rows)


PICTURES = {
    # White tick drawn over the accent-filled check box indicator.
    "check.png": (16, 16, stroke([(3.6, 8.4), (6.6, 11.4), (12.4, 4.9)], 2.0), (255, 255, 255)),
    # Combo box chevrons: normal and disabled.
    "arrow-down.png": (12, 8, stroke([(2.2, 2.2), (6.0, 5.8), (9.8, 2.2)], 1.6), (0x5A, 0x68, 0x78)),
    "arrow-down-disabled.png": (12, 8, stroke([(2.2, 2.2), (6.0, 5.8), (9.8, 2.2)], 1.6), (0xB4, 0xBC, 0xC7)),
    # Magnifier on the accent-filled search button of the network page.
    "find.png": (18, 18, union(ring(7.5, 7.5, 5.0, 2.0), stroke([(11.3, 11.3), (16.0, 16.0)], 2.6)),
                 (255, 255, 255)),
    # Header sort indicators, accent coloured.
    "sort-up.png": (10, 6, polygon([(1, 5.5), (5, 0.8), (9, 5.5)]), (0x2F, 0x6F, 0xB2)),
    "sort-down.png": (10, 6, polygon([(1, 0.5), (5, 5.2), (9, 0.5)]), (0x2F, 0x6F, 0xB2)),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (w, h, shape, rgb) in PICTURES.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(render(w, h, shape, rgb))


if __name__ == "__main__":
    main()
