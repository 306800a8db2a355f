#!/usr/bin/env python3
"""Compiles the project's own sources once more with clang and libc++ (syntax only, no link), so a
call that only GCC or libstdc++ offers fails here rather than on another platform's toolchain.

Usage: check-portable.py <build folder with compile_commands.json> [jobs]"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1]
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
own = [os.path.join(root, d) + os.sep for d in ("Source", "tests", "bench", "tools")]
gcc_only = ("-Wno-dangling-pointer", "-Wno-stringop-overflow")

with open(os.path.join(build, "compile_commands.json")) as f:
    entries = [e for e in json.load(f) if any(e["file"].startswith(d) for d in own)]

def command(entry):
    args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out = ["clang++", "-stdlib=libc++", "-fsyntax-only", "-Wno-unknown-warning-option"]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if a in gcc_only or a.startswith("-fsanitize"):
            continue
        out.append(a)
    return out, entry["directory"]

def run(entry):
    cmd, cwd = command(entry)
    r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    return entry["file"], r.returncode, r.stderr

failed = 0
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for path, code, err in pool.map(run, entries):
        if code != 0:
            failed += 1
            print(f"not portable: {os.path.relpath(path, root)}\n{err}")
print(f"{len(entries) - failed} of {len(entries)} sources compile with clang and libc++")
sys.exit(1 if failed else 0)
