#!/usr/bin/env python3
"""Writes an LV2 state folder (manifest.ttl and state.ttl) holding the instrument's saved state
with a drawing of <strokes> wavy strokes across the board, in every pen kind, for a host that loads
a state folder (jalv -l). The same drawing as the window hold of our own host.

    scripts/make-lv2-state.py <strokes> <folder>
"""
import math
import os
import struct
import sys

PLUGIN_URI = "https://pelivorn.example/plugins/zintar"
XML_MAGIC = 0x21324356  # what the framework puts before the XML of a binary state
BASE64_TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def drawing_xml(count):
    strokes = []
    for k in range(count):
        y0 = 0.05 + 0.9 * k / max(count, 1)
        points = ""
        for i in range(61):
            x = 0.02 + 0.96 * i / 60.0
            y = min(1.0, max(0.0, y0 + 0.03 * math.sin(x * 25.0 + k)))
            points += "%.4f %.4f %.3f;" % (x, y, i * 0.05)
        strokes.append('<STROKE uid="%d" colour="%d" tool="%d" width="0.0140" muted="0" points="%s"/>'
                       % (k + 1, k % 9, k % 4, points))
    return ('<STATE><PARAM id="midiDraw" value="0"/><DOCUMENT version="2"><COMPOSITION nextUid="%d">%s'
            '</COMPOSITION><GRID version="2" cells=""/></DOCUMENT><ZINTAR fxver="2"/></STATE>'
            % (count + 1, "".join(strokes)))


def framework_base64(data):
    # The framework's own text form of a memory block: its size, a dot, then six bits a character,
    # least significant bits first.
    bits = int.from_bytes(data, "little")
    chars = (len(data) * 8 + 5) // 6
    return "%d.%s" % (len(data), "".join(BASE64_TABLE[(bits >> (6 * i)) & 63] for i in range(chars)))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, folder = int(sys.argv[1]), sys.argv[2]
    body = drawing_xml(count).encode() + b"\0"
    state = framework_base64(struct.pack("<II", XML_MAGIC, len(body)) + body)
    os.makedirs(folder, exist_ok=True)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as f:
        f.write(prefixes + "<state.ttl> a pset:Preset ; lv2:appliesTo <%s> ; rdfs:seeAlso <state.ttl> .\n"
                % PLUGIN_URI)
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write(prefixes + '<> a pset:Preset ; lv2:appliesTo <%s> ;\n    state:state [ <%s:StateString> "%s" ] .\n'
                % (PLUGIN_URI, PLUGIN_URI, state))


if __name__ == "__main__":
    main()
