#!/usr/bin/env python3
"""Compiles the project's own sources once more with clang and libc++ (syntax only, no link), so a
call that only GCC or libstdc++ offers fails here rather than on another platform's toolchain.

Usage: check-portable.py <build folder with compile_commands.json> [jobs] [libc++ build folder]

A source that a build against libc++ (the sanitizer build of CI) has already compiled is not compiled
again: give that build's folder as the third argument. The product's sources that builds compile in
batches are checked here one by one all the same."""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1]
jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
own = [os.path.join(root, d) + os.sep for d in ("Source", "tests", "bench", "tools")]
gcc_only = ("-Wno-dangling-pointer", "-Wno-stringop-overflow")

def per_source(entries):
    """The entries with each batch of a unity build opened up into one entry per source it includes,
    compiled with the batch's flags: every source is checked on its own."""
    out = []
    for e in entries:
        name = os.path.basename(e["file"])
        if not (name.startswith("unity_") and name.endswith((".cxx", ".cpp"))):
            out.append(e)
            continue
        with open(e["file"]) as f:
            included = [line.split('"')[1] for line in f if line.startswith("#include \"")]
        for source in included:
            out.append(dict(e, file=source, command=e["command"].replace(e["file"], source), batch=e["file"]))
    return out

with open(os.path.join(build, "compile_commands.json")) as f:
    entries = [e for e in per_source(json.load(f)) if any(e["file"].startswith(d) for d in own)]
checked_elsewhere = 0
if len(sys.argv) > 3:
    def object_file(entry):
        args = shlex.split(entry["command"])
        return os.path.join(entry["directory"], args[args.index("-o") + 1])
    # Only what that build compiled (it builds some targets only): its object files exist. A source
    # of the product it compiled inside a batch is still checked here, on its own, so that each one
    # includes what it uses whatever the batches hold; tests and benchmarks count as compiled.
    product = os.path.join(root, "Source") + os.sep
    def counts(entry):
        return os.path.exists(object_file(entry)) and not ("batch" in entry and entry["file"].startswith(product))
    with open(os.path.join(sys.argv[3], "compile_commands.json")) as f:
        compiled = {e["file"] for e in per_source(json.load(f)) if counts(e)}
    checked_elsewhere = sum(1 for e in entries if e["file"] in compiled)
    entries = [e for e in entries if e["file"] not in compiled]

def clang_args(entry):
    """The entry's compiler arguments for clang and libc++: no output, no GCC-only or sanitizer flags,
    and the precompiled-header include (GCC's) split off."""
    args = shlex.split(entry["command"])
    if os.path.basename(args[0]) == "ccache":
        args = args[1:]
    out = ["clang++", "-stdlib=libc++", "-Wno-unknown-warning-option"]
    pch_header = None
    skip = None
    for a in args[1:]:
        if skip:
            if skip == "-include" and a.endswith("cmake_pch.hxx"):
                pch_header = a
            elif skip == "-include":
                out += ["-include", a]
            skip = None
            continue
        if a in ("-o", "-c", "-include"):
            skip = a if a != "-c" else None
            continue
        if a in gcc_only or a.startswith("-fsanitize") or a == "-Winvalid-pch" or a == entry["file"]:
            continue
        out.append(a)
    return out, pch_header

def build_pch(item):
    """Precompiles a target's framework headers once with clang, as the build does with GCC."""
    header, (flags, cwd) = item
    pch = os.path.join(scratch, str(abs(hash(header))) + ".pch")
    r = subprocess.run(flags + ["-x", "c++-header", header, "-o", pch], cwd=cwd, capture_output=True, text=True)
    return header, pch if r.returncode == 0 else None, r.stderr

def run(entry):
    flags, header = clang_args(entry)
    if header is not None:
        flags += ["-include-pch", pchs[header]] if pchs.get(header) else ["-include", header]
    r = subprocess.run(flags + ["-fsyntax-only", entry["file"]], cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], r.returncode, r.stderr

scratch = tempfile.mkdtemp(prefix="portable-")
groups = {}
for e in entries:
    flags, header = clang_args(e)
    if header is not None:
        groups.setdefault(header, (flags, e["directory"]))

failed = 0
pchs = {}
with ThreadPoolExecutor(max_workers=jobs) as pool:
    for header, pch, err in pool.map(build_pch, groups.items()):
        pchs[header] = pch
        if pch is None:
            failed += 1
            print(f"not portable: {os.path.relpath(header, root)}\n{err}")
    for path, code, err in pool.map(run, entries):
        if code != 0:
            failed += 1
            print(f"not portable: {os.path.relpath(path, root)}\n{err}")
shutil.rmtree(scratch, ignore_errors=True)
print(f"{len(entries) + len(groups) - failed} of {len(entries) + len(groups)} sources and precompiled headers compile with clang and libc++"
      + (f" ({checked_elsewhere} more were compiled by the libc++ build)" if checked_elsewhere else ""))
sys.exit(1 if failed else 0)
