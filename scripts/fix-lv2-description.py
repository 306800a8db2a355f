#!/usr/bin/env python3
"""Mends the LV2 description the framework (7.0.5) writes, in place, after it has written dsp.ttl:

    fix-lv2-description.py <bundle>/dsp.ttl

1. Scale points: the labels of choice and switch parameters are written at normalised positions
   (0, 1/11, 2/11, ...) while the parameters' ranges, defaults and values are plain indexes (0..11),
   so hosts would show and set the wrong choice. They are renumbered to plain indexes.
2. Bounds: every lv2:minimum, lv2:maximum and lv2:default is a float, but whole numbers are written
   as integers (lv2:maximum 4), which description checkers refuse. They are written as decimals
   (lv2:maximum 4.0).

Running it again changes nothing.
"""
import re
import sys

path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")

index = 0
value = re.compile(r"^(\s*rdf:value )[^ ;]+( ;.*)$")
# A whole number as the object of a bound, followed by the statement's end or a space.
bound = re.compile(r"^(\s*lv2:(?:minimum|maximum|default)\s+)([+-]?\d+)(?=[\s;,.]*$|\s)")
for i, line in enumerate(lines):
    if "lv2:scalePoint [" in line:
        index = 0
    m = value.match(line)
    if m:
        lines[i] = f"{m.group(1)}{index}{m.group(2)}"
        index += 1
    lines[i] = bound.sub(r"\g<1>\g<2>.0", lines[i])

with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
