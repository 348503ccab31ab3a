#!/usr/bin/env python3
"""Draws the window's pictures as PNG files next to this script.

    python3 draw_pictures.py

The four 16x16 role pictures and the 32x32 SQL-wait pointer are pixel maps below, one
character a pixel ('.' is transparent); the 32x32 application icon is drawn from a few
shapes in the 16 standard colours. Only the standard library is used, so that anyone can
redraw them; the PNG files are committed, and the build does not run this script.

The application icon is also written for the desktop's icon theme: icons/osmerin-N.png at
the sizes the theme expects (scaled from the 32x32 drawing) and icons/osmerin.svg, one
square a pixel.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The classic 16-colour palette, and the names the pixel maps use for its entries.
BLACK = (0, 0, 0)
MAROON = (128, 0, 0)
GREEN = (0, 128, 0)
OLIVE = (128, 128, 0)
NAVY = (0, 0, 128)
PURPLE = (128, 0, 128)
TEAL = (0, 128, 128)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
RED = (255, 0, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)
FUCHSIA = (255, 0, 255)
CYAN = (0, 255, 255)
WHITE = (255, 255, 255)

PALETTE = {
    "K": BLACK, "N": NAVY, "B": BLUE, "b": (0, 0, 160), "c": (128, 255, 255),
    "g": GREY, "l": SILVER, "W": WHITE, "T": TEAL, "d": GREY,
}

ARROW = """
................
........K.......
........KK......
........KcK.....
........KccK....
KKKKKKKKKcBBK...
KccccccccBBBBK..
KcBBBBBBBBBBBBK.
KBBBBBBBBBBBBBBK
KBBBBBBBBBBBBbK.
KbbbbbbbbBBbbK..
KKKKKKKKKbbbK...
........KbbK....
........KbK.....
........KK......
........K.......
"""

TABLE = """
................
ggggggggggggggg.
gNNNNNNNNKWKWNgK
gNNNNNNNNNNNNNgK
glllllllllllllgK
gldddddldddddlgK
glllllllllllllgK
glllllllllllllgK
gldddddldddddlgK
glllllllllllllgK
glllllllllllllgK
gldddddldddddlgK
glllllllllllllgK
glllllllllllllgK
gggggggggggggggK
.KKKKKKKKKKKKKKK
"""

# The table window with the left column of its body filled teal.
COLUMN = """
................
ggggggggggggggg.
gNNNNNNNNKWKWNgK
gNNNNNNNNNNNNNgK
gTTTTTTTllllllgK
gTlllllTdddddlgK
gTTTTTTTllllllgK
gTTTTTTTllllllgK
gTlllllTdddddlgK
gTTTTTTTllllllgK
gTTTTTTTllllllgK
gTlllllTdddddlgK
gTTTTTTTllllllgK
gTTTTTTTllllllgK
gggggggggggggggK
.KKKKKKKKKKKKKKK
"""

PAGE = """
..gggggggg......
..gWWWWWWgg.....
..gWWWWWWglg....
..gWWWWWWgllg...
..gWWWWWWggggg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gWWWWWWWWWWg..
..gggggggggggg..
"""

# Hourglass with the sand partly run through, the letters SQL beneath; hot spot top left.
HOURGLASS = """
KKKKKKKKKKKKKK
KWWWWWWWWWWWWK
KKKKKKKKKKKKKK
.KWWWWWWWWWWK.
.KWWWWWWWWWWK.
.KWKKKKKKKKWK.
..KWKKKKKKWK..
...KWKKKKWK...
....KWKKWK....
.....KKKK.....
.....KKKK.....
....KWKKWK....
...KWWKKWWK...
..KWWWKKWWWK..
.KWWWWKKWWWWK.
.KWWWKKKKWWWK.
.KWKKKKKKKKWK.
KKKKKKKKKKKKKK
KWWWWWWWWWWWWK
KKKKKKKKKKKKKK
"""

LETTERS = {
    "S": [".KKK.", "K...K", "K....", ".KKK.", "....K", "K...K", ".KKK."],
    "Q": [".KKK.", "K...K", "K...K", "K...K", "K.K.K", "K..K.", ".KK.K"],
    "L": ["K....", "K....", "K....", "K....", "K....", "K....", "KKKKK"],
}


def parse_map(text, size):
    rows = [r for r in text.strip("\n").split("\n")]
    assert len(rows) == size, (len(rows), size)
    pixels = []
    for r in rows:
        assert len(r) == size, r
        pixels.append([None if ch == "." else PALETTE[ch] + (255,) for ch in r])
    return pixels


def blank(size):
    return [[None] * size for _ in range(size)]


def stamp(canvas, rows, left, top):
    for y, r in enumerate(rows):
        for x, ch in enumerate(r):
            if ch != ".":
                canvas[top + y][left + x] = PALETTE[ch] + (255,)


def sql_wait_pointer():
    c = blank(32)
    stamp(c, HOURGLASS.strip("\n").split("\n"), 0, 0)
    for i, letter in enumerate("SQL"):
        stamp(c, LETTERS[letter], 1 + 6 * i, 22)
    # A white rim around the letters keeps them readable on dark backgrounds too.
    black = PALETTE["K"] + (255,)
    for y in range(21, 30):
        for x in range(0, 19):
            if c[y][x] is None and any(
                0 <= y + dy < 32 and 0 <= x + dx < 32 and c[y + dy][x + dx] == black
                for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                c[y][x] = WHITE + (255,)
    return c


def application_icon():
    """A page of XML whose rows run into a database drum."""
    c = blank(32)

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                c[y][x] = colour + (255,)

    # The page, with a folded corner and tree-like rows of tags.
    rect(2, 1, 19, 26, BLACK)
    rect(3, 2, 18, 25, WHITE)
    # The folded corner: cut off above the diagonal, the flap below it.
    for y in range(1, 7):
        for x in range(14, 20):
            if x - 14 > y - 1:
                c[y][x] = None
            elif x - 14 == y - 1 or x == 14 or y == 6:
                c[y][x] = BLACK + (255,)
            else:
                c[y][x] = SILVER + (255,)
    for y, (x0, x1, colour) in zip(range(5, 24, 3),
                                     [(5, 12, NAVY), (7, 15, BLUE), (9, 14, TEAL), (9, 16, TEAL),
                                      (7, 13, BLUE), (9, 15, TEAL), (5, 11, NAVY)]):
        rect(x0, y, x1, y, colour)
        c[y][x0 - 1] = GREY + (255,)
    # The drum: an upright cylinder, lower right.
    cx, top, bottom, rx, ry = 22, 14, 28, 8, 3
    for y in range(top - ry, bottom + ry + 1):
        for x in range(cx - rx, cx + rx + 1):
            dx = (x - cx) / (rx + 0.5)
            inside_body = top <= y <= bottom
            inside_lid = ((y - top) / (ry + 0.5)) ** 2 + dx * dx <= 1
            inside_base = ((y - bottom) / (ry + 0.5)) ** 2 + dx * dx <= 1
            if inside_body or inside_lid or inside_base:
                shade = GREEN if x < cx - 3 else (LIME if x < cx + 3 else GREEN)
                c[y][x] = shade + (255,)
    for y in range(top - ry, top + ry + 1):
        for x in range(cx - rx, cx + rx + 1):
            dx = (x - cx) / (rx + 0.5)
            if ((y - top) / (ry + 0.5)) ** 2 + dx * dx <= 1:
                c[y][x] = YELLOW + (255,) if abs(x - cx) < rx - 1 and abs(y - top) < ry else OLIVE + (255,)
    # Outline of the drum.
    body = [[c[y][x] for x in range(32)] for y in range(32)]
    for y in range(32):
        for x in range(32):
            if body[y][x] is not None and x >= cx - rx and y >= top - ry:
                edge = any(not (0 <= y + dy < 32 and 0 <= x + dx < 32) or body[y + dy][x + dx] is None
                           or (x + dx < cx - rx) for dy, dx in ((0, 1), (0, -1), (1, 0), (-1, 0)))
                if edge:
                    c[y][x] = BLACK + (255,)
    # Bands round the drum.
    for y in (19, 24):
        for x in range(cx - rx + 1, cx + rx):
            c[y][x] = OLIVE + (255,)
    return c


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for p in row:
            raw.extend(p if p is not None else (0, 0, 0, 0))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# The sizes of the hicolor icon theme's fixed-size folders.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def scaled(pixels, size):
    """Area-weighted resampling: whole multiples keep the pixels sharp, the small sizes
    average what falls into each target pixel (colours weighted by their opacity)."""
    n = len(pixels)
    step = n / size
    out = []
    for ty in range(size):
        row = []
        for tx in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            y0, y1, x0, x1 = ty * step, (ty + 1) * step, tx * step, (tx + 1) * step
            for sy in range(int(y0), min(n, int(y1 + 0.999999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(n, int(x1 + 0.999999))):
                    wx = min(x1, sx + 1) - max(x0, sx)
                    p = pixels[sy][sx]
                    if p is None or wx <= 0 or wy <= 0:
                        continue
                    w = wx * wy * p[3] / 255
                    for i in range(3):
                        acc[i] += p[i] * w
                    acc[3] += w
            area = step * step
            if acc[3] <= 0:
                row.append(None)
            else:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) +
                           (round(255 * acc[3] / area),))
        out.append(row)
    return out


def write_svg(path, pixels):
    n = len(pixels)
    rects = []
    for y, row in enumerate(pixels):
        for x, p in enumerate(row):
            if p is not None:
                rects.append('<rect x="%d" y="%d" width="1" height="1" fill="#%02x%02x%02x"/>'
                             % (x, y, p[0], p[1], p[2]))
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                'viewBox="0 0 %d %d" shape-rendering="crispEdges">\n' % (n, n, n, n))
        f.write("\n".join(rects))
        f.write("\n</svg>\n")


def main():
    for name, art in (("role0_element", ARROW), ("role1_table", TABLE),
                      ("role2_column", COLUMN), ("role3_value", PAGE)):
        write_png(os.path.join(HERE, name + ".png"), parse_map(art, 16))
    write_png(os.path.join(HERE, "sqlwait.png"), sql_wait_pointer())
    icon = application_icon()
    write_png(os.path.join(HERE, "mainicon.png"), icon)
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in THEME_SIZES:
        write_png(os.path.join(HERE, "icons", "osmerin-%d.png" % size), scaled(icon, size))
    write_svg(os.path.join(HERE, "icons", "osmerin.svg"), icon)


if __name__ == "__main__":
    main()
