#!/usr/bin/env python3
"""Writes xmlload/codepage_tables.inc: how Windows decodes code pages 932, 936, 949 and 950,
and, where several byte sequences read as one character, which of them Windows writes.

Two independent sources are read and checked against each other, so that no table rests on
a converter's name alone:
  - ICU's converters recorded from Windows (windows-936-2000, windows-949-2000,
    windows-950-2000, and ibm-943_P15A-2003 for 932), through `uconv` (icu-devtools);
  - Python's own codecs cp932, cp936, cp949, cp950.
Where they differ, only these differences are accepted, each matching what Windows does
(its documented user-defined character ranges and its single-byte extras):
  - 936, 949, 950: Python leaves out the user-defined areas, the other unassigned cells that
    Windows maps to the private use area, and the single bytes 0x80 and 0xFF; ICU is taken.
  - 950: Python reads C6A1-C7FC as kana; Windows keeps C6A1-C8FE user-defined
    (U+F6B1-U+F848), as ICU does; ICU is taken.
  - 932: ICU leaves out the single bytes 0x80, 0xA0, 0xFD-0xFF, which Windows maps to
    U+0080, U+F8F0-U+F8F3; Python is taken.
Writing uses the same tables the other way. Where several sequences read as one character,
ICU's converter recorded from Windows names the one Windows writes (Python's encoders differ
here: cp932 writes the NEC-selected rows ED and EE, cp950 A2A4 for U+2550); the others are
listed as read only. Every such choice must be one of the character's sequences.
Run it from the repository root: python3 scripts/gen-codepages.py
"""
import subprocess
import sys

LEADS = range(0x81, 0xFF)
TRAILS = range(0x40, 0xFF)
SEQS = [bytes([b]) for b in range(0x80, 0x100)] + [bytes([l, t]) for l in LEADS for t in TRAILS]


def from_icu(name):
    data = b"".join(s + b"\n" for s in SEQS)
    out = subprocess.run(["uconv", "-f", name, "-t", "UTF-8", "--from-callback", "escape-xml-hex"],
                         input=data, capture_output=True, check=True).stdout.decode("utf-8")
    lines = out.split("\n")
    assert len(lines) == len(SEQS) + 1, name
    return {s: (ord(l) if len(l) == 1 else None) for s, l in zip(SEQS, lines)}


def from_python(name):
    table = {}
    for s in SEQS:
        try:
            u = s.decode(name)
            table[s] = ord(u) if len(u) == 1 else None
        except UnicodeDecodeError:
            table[s] = None
    return table


def is_pua(cp):
    return cp is not None and 0xE000 <= cp <= 0xF8FF


def merged(number, icu, py):
    """The Windows table, after checking every difference between the two sources."""
    result = {}
    for s in SEQS:
        a, b = icu[s], py[s]
        if a == b:
            result[s] = a
        elif number in (936, 949, 950) and b is None and (is_pua(a) or s == b"\x80"):
            result[s] = a
        elif number == 950 and b"\xc6\xa1" <= s <= b"\xc7\xfc" and len(s) == 2 and is_pua(a):
            result[s] = a
        elif number == 932 and a is None and s in (b"\x80", b"\xa0", b"\xfd", b"\xfe", b"\xff"):
            result[s] = b
        else:
            sys.exit(f"code page {number}: unexplained difference at {s.hex()}: "
                     f"ICU {a and hex(a)}, Python {b and hex(b)}")
    return result


def read_only(number, icu_name, table):
    """Sequences Windows reads but never writes: another sequence reads as the same character
    and is the one ICU's converter recorded from Windows writes."""
    by_char = {}
    for s in SEQS:
        if table[s] is not None:
            by_char.setdefault(table[s], []).append(s)
    shared = sorted(c for c, seqs in by_char.items() if len(seqs) > 1)
    if not shared:
        return []
    text = "".join(chr(c) + "\n" for c in shared).encode("utf-8")
    out = subprocess.run(["uconv", "-f", "UTF-8", "-t", icu_name, "--from-callback", "stop"],
                         input=text, capture_output=True, check=True).stdout
    written = out.split(b"\n")
    assert len(written) == len(shared) + 1, number
    result = []
    for c, w in zip(shared, written):
        if w not in by_char[c]:
            sys.exit(f"code page {number}: ICU writes U+{c:04X} as {w.hex()}, "
                     f"which is none of {[s.hex() for s in by_char[c]]}")
        result += [s for s in by_char[c] if s != w]
    return sorted(result)


def write(out, number, table, readonly):
    singles = []
    for b in range(0x80, 0x100):
        lead = any(table[bytes([b, t])] is not None for t in TRAILS) if b in LEADS else False
        single = table[bytes([b])]
        assert not (lead and single is not None), f"{number}: {b:#x} is both lead and character"
        assert single is None or 0 < single < 0xFFFF
        singles.append(0xFFFF if lead else (single or 0))
    out.write(f"// Code page {number}: bytes 0x80-0xFF alone.\n")
    out.write(f"inline constexpr std::uint16_t kSingle{number}[128] = {{\n")
    for i in range(0, 128, 16):
        out.write("    " + ", ".join(f"0x{v:04X}" for v in singles[i:i + 16]) + ",\n")
    out.write("};\n")
    out.write(f"// Code page {number}: lead 0x81-0xFE by trail 0x40-0xFE.\n")
    out.write(f"inline constexpr std::uint16_t kDouble{number}[126 * 191] = {{\n")
    for l in LEADS:
        row = [table[bytes([l, t])] or 0 for t in TRAILS]
        assert all(v != 0xFFFF for v in row)
        out.write(f"    // 0x{l:02X}\n")
        for i in range(0, len(row), 16):
            out.write("    " + ",".join(f"0x{v:X}" if v else "0" for v in row[i:i + 16]) + ",\n")
    out.write("};\n")
    out.write(f"// Code page {number}: sequences Windows reads but never writes (another sequence "
              f"reads as the same\n// character), lead byte times 256 plus trail byte; 0 ends "
              f"the list.\n")
    out.write(f"inline constexpr std::uint16_t kReadOnly{number}[] = {{\n")
    codes = [f"0x{s[0] << 8 | s[1]:04X}" for s in readonly] + ["0"]
    for i in range(0, len(codes), 12):
        out.write("    " + ", ".join(codes[i:i + 12]) + ",\n")
    out.write("};\n")
    mapped = sum(1 for s in SEQS if table[s] is not None)
    print(f"code page {number}: {mapped} byte sequences mapped, {len(readonly)} read only")


SOURCES = [
    (932, "ibm-943_P15A-2003", "cp932"),
    (936, "windows-936-2000", "cp936"),
    (949, "windows-949-2000", "cp949"),
    (950, "windows-950-2000", "cp950"),
]

with open("xmlload/codepage_tables.inc", "w", encoding="ascii") as out:
    out.write("// Generated by scripts/gen-codepages.py: how Windows decodes these code pages.\n"
              "// 0 marks no character, 0xFFFF a lead byte. Do not edit by hand.\n"
              "// clang-format off\n")
    for number, icu_name, py_name in SOURCES:
        table = merged(number, from_icu(icu_name), from_python(py_name))
        write(out, number, table, read_only(number, icu_name, table))
    out.write("// clang-format on\n")
