#!/usr/bin/env python3
"""Reads an exported WAV file with Python's wave module, independently of the plug-in's own code.

usage: check_wav.py FILE --rate R --frames N [--onsets S1,S2,...] [--tolerance SECONDS]
                    [--audible-end K]

Checks: 24-bit samples, two channels, sample rate R, N frames; when onsets are given, that the
sound starts at each of those times: every expected onset has a detected one within the tolerance,
and every detected one lies near an expected one (an onset is where the louder channel first
reaches -40 dBFS after at least 50 ms below -60 dBFS); when an audible end is given, that frame
K - 1 is the last one whose louder channel reaches 0.0001 (give or take the 24-bit rounding).
Exit 0 when every check holds, 1 with the reasons otherwise.
"""
import argparse
import sys
import wave


def samples_24(raw):
    """Little-endian signed 24-bit integers, interleaved left and right, as floats."""
    out = []
    for i in range(0, len(raw), 3):
        v = raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16)
        if v & 0x800000:
            v -= 1 << 24
        out.append(v / 8388608.0)
    return out


def detect_onsets(values, rate):
    loud, quiet = 0.01, 0.001
    need_quiet = int(0.05 * rate)
    onsets = []
    quiet_run = need_quiet  # the file starts after silence
    for frame in range(len(values) // 2):
        peak = max(abs(values[2 * frame]), abs(values[2 * frame + 1]))
        if peak >= loud and quiet_run >= need_quiet:
            onsets.append(frame / rate)
            quiet_run = 0
        elif peak < quiet:
            quiet_run += 1
        elif peak >= loud:
            quiet_run = 0
    return onsets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--frames", type=int, required=True)
    parser.add_argument("--onsets", default="")
    parser.add_argument("--tolerance", type=float, default=0.003)
    parser.add_argument("--audible-end", type=int)
    args = parser.parse_args()

    problems = []
    try:
        with wave.open(args.file, "rb") as w:
            if w.getsampwidth() != 3:
                problems.append(f"{8 * w.getsampwidth()}-bit samples, not 24")
            if w.getnchannels() != 2:
                problems.append(f"{w.getnchannels()} channels, not 2")
            if w.getframerate() != args.rate:
                problems.append(f"rate {w.getframerate()}, expected {args.rate}")
            if w.getnframes() != args.frames:
                problems.append(f"{w.getnframes()} frames, expected {args.frames}")
            raw = w.readframes(w.getnframes())
            rate = w.getframerate()
    except Exception as error:
        print(f"unreadable: {error!r}", file=sys.stderr)
        sys.exit(1)

    if args.onsets and not problems:
        expected = [float(s) for s in args.onsets.split(",")]
        found = detect_onsets(samples_24(raw), rate)
        for e in expected:
            if not any(abs(f - e) <= args.tolerance for f in found):
                problems.append(f"no onset near {e:.4f} s; found {[round(f, 4) for f in found]}")
        for f in found:
            if not any(abs(f - e) <= args.tolerance for e in expected):
                problems.append(f"unexpected onset at {f:.4f} s")

    if args.audible_end is not None and not problems:
        values = samples_24(raw)
        step = 1.0 / 8388608.0
        peak = lambda frame: max(abs(values[2 * frame]), abs(values[2 * frame + 1]))
        last = args.audible_end - 1
        if not 0 <= last < len(values) // 2 or peak(last) < 0.0001 - step:
            problems.append(f"frame {last} is not audible")
        louder = [f for f in range(last + 1, len(values) // 2) if peak(f) >= 0.0001 + step]
        if louder:
            problems.append(f"audible frames after {last}: first at {louder[0]}")

    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
