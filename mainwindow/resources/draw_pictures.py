#!/usr/bin/env python3
"""Draws the window's pictures as PNG files next to this script.

    python3 draw_pictures.py

The four 16x16 role pictures and the 32x32 SQL-wait pointer are pixel maps below, one
character a pixel ('.' is transparent); the application icon is drawn from a few
shapes in the 16 standard colours. Only the standard library is used, so that anyone can
redraw them; the PNG files are committed, and the build does not run this script.

The application icon is one list of shapes (polygons and ellipses on a 32 by 32 grid). Each
size is drawn from it afresh, with smoothed edges: mainicon.png at 32x32, icons/osmerin-N.png
at the sizes the desktop's icon theme expects (16 to 256), which the window's icon carries
too, and icons/osmerin.svg, the same shapes as SVG elements.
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


# The application icon as shapes on a 32 by 32 grid: a page of XML whose rows run into a
# database drum. Each shape is (kind, colour, geometry), painted in order; every size of the
# icon and its SVG are drawn from this one list.
def application_icon_shapes():
    shapes = []

    def poly(colour, *points):
        shapes.append(("polygon", colour, points))

    def rect(colour, x0, y0, x1, y1):
        poly(colour, (x0, y0), (x1, y0), (x1, y1), (x0, y1))

    def ellipse(colour, cx, cy, rx, ry):
        shapes.append(("ellipse", colour, (cx, cy, rx, ry)))

    # The page, its outline and its folded corner.
    poly(BLACK, (2, 1), (14.5, 1), (21, 7.5), (21, 27), (2, 27))
    poly(WHITE, (3, 2), (14, 2), (20, 8), (20, 26), (3, 26))
    poly(BLACK, (13.5, 1), (21, 8.5), (13.5, 8.5))
    poly(SILVER, (14.5, 3.5), (18.5, 7.5), (14.5, 7.5))
    # Rows of tags, indented like a tree.
    for y, (x0, x1, colour) in zip(range(5, 24, 3),
                                     [(6, 12, NAVY), (8, 13, BLUE), (10, 15, TEAL),
                                      (10, 17, TEAL), (8, 14, BLUE), (10, 16, TEAL),
                                      (6, 12, NAVY)]):
        rect(GREY, x0 - 2, y, x0 - 1, y + 1.5)
        rect(colour, x0, y, x1, y + 1.5)
    # The drum, lower right: an outline, its body, the bands, the lid.
    cx, top, bottom, rx, ry = 22.5, 14.5, 27, 8, 3
    ellipse(BLACK, cx, bottom, rx + 1, ry + 1)
    rect(BLACK, cx - rx - 1, top, cx + rx + 1, bottom)
    ellipse(BLACK, cx, top, rx + 1, ry + 1)
    ellipse(GREEN, cx, bottom, rx, ry)
    rect(GREEN, cx - rx, top, cx + rx, bottom)
    for y in (19.5, 23.5):
        ellipse(OLIVE, cx, y, rx, ry)
        ellipse(GREEN, cx, y - 1, rx, ry)
    rect(LIME, cx - 3, top, cx + 2, bottom + ry - 0.5)
    ellipse(OLIVE, cx, top, rx, ry)
    ellipse(YELLOW, cx, top, rx - 1.5, ry - 1)
    return shapes


def inside(shape, x, y):
    kind, _, g = shape
    if kind == "ellipse":
        cx, cy, rx, ry = g
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1
    hit = False  # even-odd rule
    for (x0, y0), (x1, y1) in zip(g, g[1:] + g[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def bounds(shape):
    kind, _, g = shape
    if kind == "ellipse":
        cx, cy, rx, ry = g
        return cx - rx, cy - ry, cx + rx, cy + ry
    xs, ys = [p[0] for p in g], [p[1] for p in g]
    return min(xs), min(ys), max(xs), max(ys)


def rendered(shapes, size, grid=32, samples=4):
    """The shapes at `size` pixels, each pixel the average of samples x samples points."""
    k = grid / size
    boxes = [bounds(s) for s in shapes]
    out = []
    for py in range(size):
        row = []
        for px in range(size):
            acc, hits = [0, 0, 0], 0
            for sy in range(samples):
                y = (py + (sy + 0.5) / samples) * k
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * k
                    colour = None
                    for s, (x0, y0, x1, y1) in zip(shapes, boxes):
                        if x0 <= x <= x1 and y0 <= y <= y1 and inside(s, x, y):
                            colour = s[1]
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += colour[i]
            row.append(None if hits == 0 else
                       tuple(round(a / hits) for a in acc) + (round(255 * hits / samples ** 2),))
        out.append(row)
    return out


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


def write_svg(path, shapes, grid=32):
    def colour(c):
        return "#%02x%02x%02x" % c

    lines = []
    for kind, c, g in shapes:
        if kind == "ellipse":
            lines.append('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s"/>'
                         % (g + (colour(c),)))
        else:
            lines.append('<polygon points="%s" fill="%s"/>'
                         % (" ".join("%g,%g" % p for p in g), colour(c)))
    with open(path, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                'viewBox="0 0 %d %d">\n' % (grid, grid, grid, grid))
        f.write("\n".join(lines))
        f.write("\n</svg>\n")


def main():
    for name, art in (("role0_element", ARROW), ("role1_table", TABLE),
                      ("role2_column", COLUMN), ("role3_value", PAGE)):
        write_png(os.path.join(HERE, name + ".png"), parse_map(art, 16))
    write_png(os.path.join(HERE, "sqlwait.png"), sql_wait_pointer())
    icon = application_icon_shapes()
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in THEME_SIZES:
        write_png(os.path.join(HERE, "icons", "osmerin-%d.png" % size), rendered(icon, size))
    write_png(os.path.join(HERE, "mainicon.png"), rendered(icon, 32))
    write_svg(os.path.join(HERE, "icons", "osmerin.svg"), icon)


if __name__ == "__main__":
    main()
