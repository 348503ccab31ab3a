#!/usr/bin/env python3
"""Compares a picture of the window with the one kept: the same size, and at most 1% of the
pixels differing by more than a little in any channel (anti-aliasing may move a shade).

    compare_picture.py KEPT.png NEW.png
"""
import sys

from PIL import Image, ImageChops


def main() -> int:
    kept = Image.open(sys.argv[1]).convert("RGB")
    new = Image.open(sys.argv[2]).convert("RGB")
    if kept.size != new.size:
        print(f"the size differs: {kept.size} kept, {new.size} now", file=sys.stderr)
        return 1
    diff = ImageChops.difference(kept, new).convert("L").point(lambda v: 255 if v > 48 else 0)
    changed = sum(1 for v in diff.getdata() if v)
    share = changed / (kept.size[0] * kept.size[1])
    if share > 0.01:
        print(f"{changed} pixels ({share:.1%}) differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
