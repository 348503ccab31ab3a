#!/usr/bin/env python3
"""Writes the desktop entry with its texts in every language of the translation files.

  desktop-entry.py TEMPLATE OUTPUT LANGUAGE=TS...

Each Name, GenericName, Comment and Keywords of TEMPLATE (English) is followed by its
translation, Key[LANGUAGE]=..., from context DesktopEntry of each TS; a text without a
finished translation fails the build (mark it in translations/desktopentry.h).
"""
import sys
import xml.etree.ElementTree as ET

TRANSLATED = ("Name", "GenericName", "Comment", "Keywords")


def translations(ts):
    out = {}
    for context in ET.parse(ts).getroot().iter("context"):
        if context.findtext("name") != "DesktopEntry":
            continue
        for m in context.iter("message"):
            t = m.find("translation")
            if t is not None and t.get("type") is None and (t.text or "").strip():
                out[m.findtext("source")] = t.text
    return out


def main():
    template, output, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
    languages = [(p.split("=", 1)[0], translations(p.split("=", 1)[1])) for p in pairs]
    lines, faults = [], []
    for line in open(template, encoding="utf-8").read().splitlines():
        lines.append(line)
        key, _, value = line.partition("=")
        if key not in TRANSLATED:
            continue
        for language, texts in languages:
            if value not in texts:
                faults.append("%s=%s has no %s translation in context DesktopEntry; mark it in "
                              "translations/desktopentry.h" % (key, value, language))
            else:
                lines.append("%s[%s]=%s" % (key, language, texts[value]))
    if faults:
        for f in faults:
            print("desktop entry: " + f, file=sys.stderr)
        return 1
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
