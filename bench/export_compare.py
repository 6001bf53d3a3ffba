#!/usr/bin/env python3
"""Checks of the notation library's "engrave" and "musicxml" operations
through the whole `tessiro-engine notation` process.

  export_compare.py compare OLD NEW [--count N] [--seed S] [--schema DIR] [--keep DIR] [--ordinary]
      Runs both engines on the same generated arrangements (1 to 4 voices,
      several meters, pickups, ties across bar lines, triplets, chords, marks,
      key and chord symbols, both rule editions, per-voice parts) and reports
      every request whose replies differ in one byte or in exit status. With
      --schema, every MusicXML document of NEW is validated with xmllint
      against DIR/musicxml.xsd. With --ordinary, the arrangements are played
      in time: no onset is moved off its value, and the grid is always chosen
      by the engine (no "grid" in the request), so no two notes of a voice
      share a grid slot unless they are struck together.

  export_compare.py growth ENGINE [ENGINE ...] [--runs R]
      Times one process per "musicxml" request (rules "1.1", 4/4, C major,
      random quarter, half and eighth notes) for 1 and 4 voices of growing
      length; prints the median wall time and the median peak resident size
      of R runs, and the ratio of each length to the one before it.
"""

import argparse
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

METERS = ["4/4", "3/4", "6/8", "2/4", "2/2", "5/4", "12/8", "3/8", "7/8", "c", None, "9/8"]
BEATS = {"4/4": 4, "3/4": 3, "6/8": 3, "2/4": 2, "2/2": 4, "5/4": 5, "12/8": 6, "3/8": 1.5,
         "7/8": 3.5, "c": 4, None: 4, "9/8": 4.5}
KEYS = [None, [0, "major"], [7, "major"], [2, "major", "D"], [5, "major"], [10, "major", "Bb"],
        [9, "minor"], [4, "minor", "E"], [3, "major", "Eb"], [6, "major", "F#"], [6, "major", "Gb"],
        [1, "minor", "C#"], [8, "major", "Ab"], [11, "major", "B"]]
BASES = [74, 65, 55, 43]
CHORD_TEXTS = ["C", "Am7", "F#m7b5", "Bb/D", "G7", "Ebmaj7", "Dsus4", "E+", "Bdim7", "Cm(maj7)", "A9", "x"]
INSTRUMENTS = [None, "piano", "violin", "cello", "flute", "electric-bass", "trumpet", "nonesuch"]
MARKS = [{"articulation": "accent"}, {"articulation": "staccato", "dynamic": "p"}, {"slur": "start"},
         {"slur": "stop"}, {"hairpin": "cresc"}, {"hairpin": "stop"}, {"spell": "flat"}, {"spell": "sharp"},
         {"dynamic": "ff", "hairpin": "dim"}, {"articulation": "tenuto"}]


def voice_notes(rng, voice, length, start, bar_beats, ordinary=False):
    """One voice: runs of plain values, triplets, rests, chords and long notes over bar lines."""
    notes = []
    at = start
    base = BASES[voice % len(BASES)] + rng.choice([-5, 0, 0, 3, 7])
    pitch = base
    jitter = rng.choice([0.0, 0.0, 0.02, 0.05])
    if ordinary:
        jitter = 0.0
    while len(notes) < length:
        pitch = max(21, min(108, pitch + rng.choice([-4, -2, -1, 0, 1, 2, 3, 5, -7, 12, -12]) if rng.random() < 0.9
                            else base))
        roll = rng.random()
        if roll < 0.12:
            # a triplet of eighths on a beat or of quarters on two beats
            unit = rng.choice([1 / 3, 2 / 3])
            at = float(int(at / (3 * unit) + 0.999) * 3 * unit) if rng.random() < 0.7 else at
            for k in range(3):
                notes.append([pitch + k, at + k * unit, unit])
            at += 3 * unit
            continue
        if roll < 0.2:
            at += rng.choice([0.5, 1, 1.5, 2, bar_beats])  # a rest
            continue
        duration = rng.choice([0.25, 0.5, 0.5, 0.75, 1, 1, 1, 1.5, 2, 2, 3, 4, 6, 0.125])
        onset = at + (rng.uniform(-jitter, jitter) if jitter else 0.0)
        note = [pitch, round(onset, 4), duration]
        if rng.random() < 0.05:
            note.append(rng.choice(MARKS))
        notes.append(note)
        if rng.random() < 0.1:  # a chord tone in the same voice
            notes.append([pitch - rng.choice([3, 4, 5, 7]), round(onset, 4), duration])
        if rng.random() < 0.03:
            notes.append([rng.choice([None, pitch]), rng.choice([None, at]), rng.choice([None, 1])])
        at += duration if rng.random() < 0.9 else duration * rng.choice([0.5, 1.5])
    return notes


def arrangement(rng, index, ordinary=False):
    rules = "1.1" if index % 2 == 0 else "2026-10"
    meter = rng.choice(METERS)
    bar_beats = BEATS[meter]
    request = {"voices": [], "rules": rules}
    if meter is not None:
        request["meter"] = meter
    key = rng.choice(KEYS)
    if key is not None:
        request["key"] = key
    pickup = 0.0
    if rng.random() < 0.35:
        pickup = rng.choice([0.5, 1.0, 1.0, 1.5, 2.0])
        if pickup < bar_beats:
            request["pickup"] = pickup
        else:
            pickup = 0.0
    voices = rng.choice([1, 1, 2, 2, 3, 4, 4])
    length = rng.choice([4, 12, 30, 60, 120, 250]) if index % 50 else 1200
    for v in range(voices):
        part_length = max(1, length + rng.randint(-length // 4, length // 4))
        start = bar_beats - pickup if pickup else rng.choice([0.0, 0.0, 0.0, 1.0, 0.5])
        request["voices"].append(voice_notes(rng, v, part_length, start, bar_beats, ordinary))
    if rng.random() < 0.1:
        request["voices"].append([])
    roll = rng.random()
    if roll < 0.25:
        grid = rng.choice([0.25, 0.5, 0.125, 1.0, 0.0])
        if not ordinary:
            request["grid"] = grid
    elif roll < 0.5:
        request["quantize"] = {"coarsest": rng.choice([0.25, 0.5, 0.125, 1.0]), "triplets": rng.random() < 0.7}
    if rng.random() < 0.3:
        request["melody"] = rng.choice([0, 0, 1, -1, 7])
    if rng.random() < 0.07:
        request["oneStaff"] = rng.choice(["treble", "bass"])
    if rng.random() < 0.07:
        request["minBars"] = rng.choice([1, 8, 40])
    if rng.random() < 0.08 and voices > 1:
        request["includeVoices"] = sorted(rng.sample(range(voices + 1), rng.randint(1, voices)))
    end = max((n[1] or 0) + (n[2] or 0) for v in request["voices"] for n in v if n[1] is not None) if any(
        request["voices"]) else 0
    if rng.random() < 0.4:
        harmony = []
        t = 0.0
        while t < end:
            root = rng.randrange(12)
            span = rng.choice([bar_beats, bar_beats / 2, 2.0])
            harmony.append([t, t + span, root, [root, (root + rng.choice([3, 4])) % 12, (root + 7) % 12]])
            t += span
        request["harmony"] = harmony
    extras = {}
    if rng.random() < 0.4:
        extras["title"] = rng.choice(["Song & <Dance>", "Étude", "A \"quoted\" title", "plain"])
    if rng.random() < 0.4:
        extras["tempo"] = rng.choice([96, 120.4, 60, 0, -3])
    if rng.random() < 0.4:
        chords = []
        t = 0.0
        while t < end:
            chords.append({"beat": t, "text": rng.choice(CHORD_TEXTS)})
            t += rng.choice([bar_beats, 1.0, 2.0, 0.5])
        extras["chords"] = chords
    if rules == "1.1" and rng.random() < 0.35:
        parts = []
        for v in range(voices):
            part = {"voice": v, "name": rng.choice(["Voice %d" % v, " Lead ", "Bass & Co"])}
            if rng.random() < 0.5:
                part["abbreviation"] = rng.choice(["V.", "  ", "B&"])
            instrument = rng.choice(INSTRUMENTS)
            if instrument is not None:
                part["instrument"] = instrument
            if rng.random() < 0.5:
                part["program"] = rng.choice([0, 40, 127, 255])
            parts.append(part)
        if rng.random() < 0.2:
            parts.append({"voice": voices + 3, "name": "missing"})
        rng.shuffle(parts)
        extras["parts"] = parts
    return request, extras


def run(engine, path):
    done = subprocess.run([engine, "notation", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return done.returncode, done.stdout


def compare(args):
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        return compare_in(args, args.keep)
    with tempfile.TemporaryDirectory(prefix="tessiro-compare-") as work:
        return compare_in(args, work)


def compare_in(args, work):
    rng = random.Random(args.seed)
    differences = 0
    documents = []
    sizes = 0
    for i in range(args.count):
        request, extras = arrangement(rng, i, args.ordinary)
        for op in ("engrave", "musicxml"):
            body = dict(request, op=op)
            if op == "musicxml":
                body.update(extras)
            path = os.path.join(work, "%04d-%s.json" % (i, op))
            with open(path, "w") as f:
                json.dump(body, f)
            old = run(args.old, path)
            new = run(args.new, path)
            sizes += len(new[1])
            if old != new:
                differences += 1
                print("DIFFERENT: %s (exit %d vs %d, %d vs %d bytes)" % (path, old[0], new[0], len(old[1]),
                                                                         len(new[1])))
            if op == "musicxml" and new[0] == 0 and args.schema:
                xml = json.loads(new[1])["xml"]
                doc = os.path.join(work, "%04d.musicxml" % i)
                with open(doc, "w") as f:
                    f.write(xml)
                documents.append(doc)
    invalid = 0
    if args.schema:
        for k in range(0, len(documents), 50):
            batch = documents[k:k + 50]
            done = subprocess.run(["xmllint", "--noout", "--nonet", "--schema",
                                   os.path.join(args.schema, "musicxml.xsd")] + batch,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for line in done.stderr.splitlines():
                if line.endswith("fails to validate"):
                    invalid += 1
                    print("INVALID: " + line)
    print("%d arrangements, %d replies compared (%d MB), %d different; %d documents validated, %d invalid"
          % (args.count, 2 * args.count, sizes // 1000000, differences, len(documents), invalid))
    return 1 if differences or invalid else 0


def growth_request(notes, voices, seed):
    rng = random.Random(seed)
    steps = [0, 2, 4, 5, 7, -1, -3]
    bases = [72, 64, 55, 45]
    out = []
    for v in range(voices):
        at = 0.0
        line = []
        for _ in range(notes):
            length = rng.choice([1.0, 2.0, 0.5])
            line.append([bases[v % 4] + rng.choice(steps), at, length])
            at += length
        out.append(line)
    return {"op": "musicxml", "voices": out, "meter": "4/4", "key": [0, "major"], "rules": "1.1"}


def measure(engine, path):
    """Wall seconds and peak resident megabytes of one process."""
    with open(os.devnull, "wb") as sink:
        start = time.monotonic()
        child = subprocess.Popen([engine, "notation", path], stdout=sink)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
    if status != 0:
        raise SystemExit("%s failed on %s" % (engine, path))
    return wall, usage.ru_maxrss / 1024.0


def growth(args):
    with tempfile.TemporaryDirectory(prefix="tessiro-growth-") as work:
        return growth_in(args, work)


def growth_in(args, work):
    cases = [(1, n) for n in (512, 1024, 2048, 4096)] + [(4, n) for n in (512, 1024, 2048, 4096)]
    print("| engine | voices | notes per voice | time (s) | peak RSS (MB) | time ratio | memory ratio |")
    print("|---|---|---|---|---|---|---|")
    for engine in args.engines:
        previous = None
        for voices, notes in cases:
            path = os.path.join(work, "%d-%d.json" % (voices, notes))
            with open(path, "w") as f:
                json.dump(growth_request(notes, voices, notes * 10 + voices), f)
            runs = [measure(engine, path) for _ in range(args.runs)]
            wall = statistics.median(r[0] for r in runs)
            rss = statistics.median(r[1] for r in runs)
            ratio = ("%.2f" % (wall / previous[0]), "%.2f" % (rss / previous[1])) \
                if previous and previous[2] == voices else ("", "")
            print("| %s | %d | %d | %.3f | %.0f | %s | %s |" % (engine, voices, notes, wall, rss, ratio[0], ratio[1]))
            sys.stdout.flush()
            previous = (wall, rss, voices)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("compare")
    c.add_argument("old")
    c.add_argument("new")
    c.add_argument("--count", type=int, default=400)
    c.add_argument("--seed", type=int, default=1)
    c.add_argument("--schema")
    c.add_argument("--keep")
    c.add_argument("--ordinary", action="store_true")
    g = sub.add_parser("growth")
    g.add_argument("engines", nargs="+")
    g.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    return compare(args) if args.command == "compare" else growth(args)


if __name__ == "__main__":
    sys.exit(main())
