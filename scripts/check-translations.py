#!/usr/bin/env python3
"""Checks that every text of the program is translated, at build time.

The program's texts are written in English in the code; translations/osmerin_zh_CN.ts holds
their Chinese and translations/osmerin_en.ts the English plural forms. lupdate reads the
sources into a copy of each file: the check fails when the copy holds a text the file lacks
or the file a text the program no longer has, when a translation is missing or unfinished,
or when a translation drops or adds a place (%1, %n) of its text.

  check-translations.py --lupdate LUPDATE [--stamp FILE]   check
  check-translations.py --lupdate LUPDATE --update         bring the files up to date, then
                                                           translate what they mark unfinished
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Where the program's own texts are written; tests, benchmarks and fuzzers write none.
SOURCE_DIRS = ["app", "cli", "databases", "dbaccess", "dbimport", "mainwindow", "nodetree", "settings", "treemodel",
               "translations", "words", "xmlload"]
# Each file, and whether it holds only the plural forms (the language of the code's texts).
TS_FILES = [("translations/osmerin_zh_CN.ts", False), ("translations/osmerin_en.ts", True)]
PLACE = re.compile(r"%(?:L?n|\d{1,2})")
# A class that declares tr() functions: lupdate files its texts under the macro's name (or the
# class's), the program looks them up under the macro's; only when both are one name do they
# meet.
DECLARED = re.compile(r"(?:struct|class)\s+(\w+)\s*\{\s*Q_DECLARE_TR_FUNCTIONS\((\w+)\)")


def run_lupdate(lupdate, ts, plural_only):
    args = [lupdate, "-silent", "-no-obsolete", "-locations", "none", "-extensions", "cpp,h"]
    if plural_only:
        args.append("-pluralonly")
    args += [os.path.join(ROOT, d) for d in SOURCE_DIRS] + ["-ts", ts]
    r = subprocess.run(args, capture_output=True, text=True)
    # lupdate warns of a text it cannot place (a tr() outside a class that has one): such a
    # text would never be translated. It also stumbles over std:: in places, which is noise.
    problems = [l for l in (r.stdout + r.stderr).splitlines()
                if l.strip() and "Qualifying with unknown namespace/class ::std" not in l]
    if r.returncode != 0 or problems:
        return problems or ["lupdate failed with exit code %d" % r.returncode]
    return []


def messages(ts):
    """{(context, source, disambiguation): (numerus, [translations], unfinished)}."""
    out = {}
    for context in ET.parse(ts).getroot().iter("context"):
        name = context.findtext("name") or ""
        for m in context.iter("message"):
            key = (name, m.findtext("source") or "", m.findtext("comment") or "")
            t = m.find("translation")
            numerus = m.get("numerus") == "yes"
            if t is None:
                forms, kind = [], "unfinished"
            elif numerus:
                forms, kind = [f.text or "" for f in t.iter("numerusform")], t.get("type")
            else:
                forms, kind = [t.text or ""], t.get("type")
            out[key] = (numerus, forms, kind in ("unfinished", "vanished", "obsolete"))
    return out


def shown(key):
    context, source, comment = key
    text = source if len(source) <= 100 else source[:100] + "..."
    return "%s: \"%s\"%s" % (context, text, " (%s)" % comment if comment else "")


def contexts_named_alike():
    faults = []
    for d in SOURCE_DIRS:
        for base, _, files in os.walk(os.path.join(ROOT, d)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as f:
                    for cls, context in DECLARED.findall(f.read()):
                        if cls != context:
                            faults.append("%s: class %s declares its tr() under the name %s; "
                                          "give both one name" % (os.path.relpath(path, ROOT),
                                                                 cls, context))
    return faults


def check(lupdate):
    faults = contexts_named_alike()
    with tempfile.TemporaryDirectory() as tmp:
        for rel, plural_only in TS_FILES:
            committed = os.path.join(ROOT, rel)
            copy = os.path.join(tmp, os.path.basename(rel))
            shutil.copyfile(committed, copy)
            faults += ["lupdate: " + p for p in run_lupdate(lupdate, copy, plural_only)]
            have, want = messages(committed), messages(copy)
            for key in want:
                if key not in have:
                    faults.append("%s lacks the program's text %s" % (rel, shown(key)))
            for key in have:
                if key not in want:
                    faults.append("%s holds a text the program no longer has: %s"
                                  % (rel, shown(key)))
            for key, (numerus, forms, unfinished) in want.items():
                if key not in have:
                    continue
                if unfinished or not forms or any(not f.strip() for f in forms):
                    faults.append("%s: no finished translation of %s" % (rel, shown(key)))
                    continue
                places = set(PLACE.findall(key[1]))
                for f in forms:
                    got = set(PLACE.findall(f))
                    # A plural form may leave the number out ("one row"); nothing else.
                    if numerus:
                        got |= places & {"%n", "%Ln"}
                    if got != places:
                        faults.append("%s: the translation of %s has the places %s, not %s"
                                      % (rel, shown(key), sorted(got), sorted(places)))
    return faults


def update(lupdate):
    for rel, plural_only in TS_FILES:
        problems = run_lupdate(lupdate, os.path.join(ROOT, rel), plural_only)
        for p in problems:
            print("lupdate: " + p, file=sys.stderr)
        todo = [k for k, (_, forms, unfinished) in messages(os.path.join(ROOT, rel)).items()
                if unfinished or any(not f.strip() for f in forms)]
        print("%s: %d text(s) to translate" % (rel, len(todo)))
        for key in todo:
            print("  " + shown(key))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--stamp")
    a = parser.parse_args()
    if a.update:
        update(a.lupdate)
        return 0
    faults = check(a.lupdate)
    if faults:
        for f in faults:
            print("translations: " + f, file=sys.stderr)
        print("translations: %d fault(s); cmake --build build --target update_translations "
              "brings the files up to date, then translate the texts it lists" % len(faults),
              file=sys.stderr)
        return 1
    if a.stamp:
        with open(a.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
