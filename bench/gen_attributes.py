#!/usr/bin/env python3
"""Writes the same person records twice, for the attributes mode's benchmark.

    gen_attributes.py RECORDS ATTRIBUTES.xml ELEMENTS.xml

In ATTRIBUTES.xml each <person> holds its three fields as attributes
(id, name, dept); in ELEMENTS.xml the same fields are child elements. Imported
with --attributes and without it, the two give the same rows (columns @ID,
@NAME, @DEPT against ID, NAME, DEPT). The same RECORDS always give the same bytes.
"""
import random
import sys

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英"
DEPTS = ["销售部", "研发部", "人事部", "财务部", "Marketing", "R&amp;D", "Support"]


def main():
    n = int(sys.argv[1])
    rng = random.Random(15)
    with open(sys.argv[2], "w", encoding="utf-8") as attrs, \
         open(sys.argv[3], "w", encoding="utf-8") as elems:
        for f in (attrs, elems):
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<staff>\n')
        for i in range(n):
            pid = str(100000 + i)
            name = rng.choice(SURNAMES) + rng.choice(GIVEN) + rng.choice(GIVEN)
            dept = rng.choice(DEPTS)
            attrs.write('  <person id="%s" name="%s" dept="%s"/>\n' % (pid, name, dept))
            elems.write("  <person>\n    <id>%s</id>\n    <name>%s</name>\n"
                        "    <dept>%s</dept>\n  </person>\n" % (pid, name, dept))
        for f in (attrs, elems):
            f.write("</staff>\n")


if __name__ == "__main__":
    main()
