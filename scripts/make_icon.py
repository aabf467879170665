#!/usr/bin/env python3
"""Draws the program's icon, a number card over a second card on a sky-blue
tile, and writes it as a Windows icon file with images at 16, 24, 32, 48 and
256 pixels (the small ones as bitmaps, the large one as PNG, as Windows keeps
them).

    make_icon.py OUTPUT.ico

Everything is drawn here from a few shapes in the palette's colours, so the
same sources always give the same file.
"""
import struct
import sys
import zlib

SKY_BLUE = (135, 206, 235)
DARK_BLUE = (0, 0, 139)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GOLD = (255, 215, 0)

# Shapes on a 64 x 64 design square, painted in order: (kind, colour, geometry).
# "round" is a rounded rectangle (x0, y0, x1, y1, corner radius).
SEGMENTS = {  # a seven-segment "9" on the front card
    "a": (27, 19, 45, 23), "b": (41, 19, 45, 33), "c": (41, 29, 45, 47),
    "d": (27, 43, 45, 47), "f": (27, 19, 31, 33), "g": (27, 29, 45, 33),
}
SHAPES = [
    ("round", SKY_BLUE, (1, 1, 63, 63, 12)),
    ("round", DARK_BLUE, (8, 7, 42, 53, 5)),  # the card behind
    ("round", GOLD, (11, 10, 39, 50, 3)),
    ("round", BLACK, (19, 9, 55, 57, 6)),  # the front card's border
    ("round", WHITE, (21, 11, 53, 55, 4)),
] + [("round", DARK_BLUE, (*SEGMENTS[s], 1)) for s in "abcdfg"]


def inside_round(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(size):
    """RGBA rows, top row first: each pixel averaged over a grid of samples."""
    grid = 4 if size <= 64 else 2
    scale = 64.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(grid):
                for sx in range(grid):
                    x = (px + (sx + 0.5) / grid) * scale
                    y = (py + (sy + 0.5) / grid) * scale
                    colour = None
                    for _, c, g in SHAPES:
                        if inside_round(x, y, *g):
                            colour = c
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = grid * grid
            alpha = acc[3] // n
            if alpha:  # colour without the transparent samples' black
                covered = acc[3] // 255
                row += bytes((acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def bitmap_image(size, rows):
    """A 32-bit DIB: the header (height doubled for the mask), BGRA bottom row
    first, then the 1-bit AND mask (all zero: the alpha channel decides)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes(b for i in range(0, len(row), 4) for b in (row[i + 2], row[i + 1], row[i], row[i + 3]))
        for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def png_image(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file(sizes):
    images = [(s, png_image(s, render(s)) if s >= 256 else bitmap_image(s, render(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = size if size < 256 else 0  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    data = icon_file([16, 24, 32, 48, 256])
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
