#!/usr/bin/env python3
"""Reads an exported MIDI file with mido, independently of the plug-in's own code, and checks it.

usage: check_midi.py FILE [--loop-ticks T] [--tempo US] [--notes N]

Checks: format 1, one track, 960 ticks per quarter note, a tempo event at tick 0, every note-on
matched by a later note-off of the same channel and note (never a note-off without a sounding note,
nothing left sounding), the end of track as the last event and, when given, at tick T + 1, the tempo
value and the number of note-ons. Exit 0 when every check holds, 1 with the reasons otherwise, 2
when mido is missing.
"""
import argparse
import sys

try:
    import mido
except ImportError:
    print("mido is not installed", file=sys.stderr)
    sys.exit(2)


def check(path, loop_ticks, tempo, notes):
    problems = []
    f = mido.MidiFile(path)
    if f.type != 1:
        problems.append(f"format {f.type}, not 1")
    if len(f.tracks) != 1:
        problems.append(f"{len(f.tracks)} tracks, not 1")
    if f.ticks_per_beat != 960:
        problems.append(f"division {f.ticks_per_beat}, not 960")
    if not f.tracks:
        return problems

    track = f.tracks[0]
    tick = 0
    sounding = {}
    note_ons = 0
    end_tick = None
    first_tempo = None
    for index, msg in enumerate(track):
        tick += msg.time
        if end_tick is not None:
            problems.append(f"{msg} at tick {tick} after the end of track")
        if msg.is_meta and msg.type == "set_tempo" and first_tempo is None:
            first_tempo = (tick, msg.tempo)
        elif msg.is_meta and msg.type == "end_of_track":
            end_tick = tick
        elif msg.type == "note_on" and msg.velocity > 0:
            key = (msg.channel, msg.note)
            sounding[key] = sounding.get(key, 0) + 1
            note_ons += 1
        elif msg.type == "note_off" or (msg.type == "note_on" and msg.velocity == 0):
            key = (msg.channel, msg.note)
            if sounding.get(key, 0) == 0:
                problems.append(f"note-off of channel {msg.channel + 1} note {msg.note} at tick {tick} "
                                "with no note sounding")
            else:
                sounding[key] -= 1

    if first_tempo is None or first_tempo[0] != 0:
        problems.append(f"no tempo event at tick 0 ({first_tempo})")
    elif tempo is not None and first_tempo[1] != tempo:
        problems.append(f"tempo {first_tempo[1]}, expected {tempo}")
    left = {k: v for k, v in sounding.items() if v > 0}
    if left:
        problems.append(f"notes still sounding at the end: {left}")
    if end_tick is None:
        problems.append("no end of track")
    elif loop_ticks is not None and end_tick != loop_ticks + 1:
        problems.append(f"end of track at tick {end_tick}, expected {loop_ticks + 1}")
    if notes is not None and note_ons != notes:
        problems.append(f"{note_ons} note-ons, expected {notes}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--loop-ticks", type=int)
    parser.add_argument("--tempo", type=int)
    parser.add_argument("--notes", type=int)
    args = parser.parse_args()
    try:
        problems = check(args.file, args.loop_ticks, args.tempo, args.notes)
    except Exception as error:  # a file mido cannot parse is a failure, not a crash of the checker
        problems = [f"unreadable: {error!r}"]
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
