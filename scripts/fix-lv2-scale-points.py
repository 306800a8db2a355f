#!/usr/bin/env python3
"""Renumbers the scale points of an LV2 description to plain indexes.

The framework's LV2 description generator (7.0.5) writes the labels of choice and switch
parameters at normalised positions (0, 1/11, 2/11, ...) while the parameters' ranges, defaults and
values are plain indexes (0..11), so hosts show and set the wrong choice. Run after the framework
has written dsp.ttl:  fix-lv2-scale-points.py <bundle>/dsp.ttl
"""
import re
import sys

path = sys.argv[1]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")

index = 0
value = re.compile(r"^(\s*rdf:value )[^ ;]+( ;.*)$")
for i, line in enumerate(lines):
    if "lv2:scalePoint [" in line:
        index = 0
    m = value.match(line)
    if m:
        lines[i] = f"{m.group(1)}{index}{m.group(2)}"
        index += 1

with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
